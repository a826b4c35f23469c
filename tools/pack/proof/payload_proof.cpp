#include "pack/proof/payload_proof.h"

#include <algorithm>
#include <string>

#include "core/kit_names.h"
#include "pack/pack_error.h"

namespace qel::pack {
namespace {

bool SameDosName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

}  // namespace

const RecordInLayout* FindRecord(const RecordLayout& layout, const std::string& name) {
  for (const RecordInLayout& record : layout.records) {
    if (SameDosName(record.name, name)) return &record;
  }
  return nullptr;
}

PayloadProof ProvePayload(const InstallerFile& installer) {
  const auto reader = [&](std::int64_t at, std::span<std::uint8_t> out) { installer.ReadAt(at, out); };
  PayloadProof proof;
  proof.layout = ReadPayloadLayout(reader, installer.size());
  if (!proof.layout.holds()) {
    throw PackError("the payload breaks at offset " + std::to_string(proof.layout.breakOffset) + ": " +
                    proof.layout.breakReason + "; " + kRebuild);
  }
  const RecordInLayout* extractor = FindRecord(proof.layout, kExtractorFileName);
  if (extractor == nullptr || extractor->length == 0) {
    throw PackError(std::string("the payload holds no ") + (extractor ? "data for " : "record ") +
                    kExtractorFileName + "; " + kRebuild + " and name the extractor with --extractor");
  }
  proof.extractor = *extractor;
  if (const RecordInLayout* stepUp = FindRecord(proof.layout, kStepUpFileName)) proof.stepUp = *stepUp;
  return proof;
}

}  // namespace qel::pack
