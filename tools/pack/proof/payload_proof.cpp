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
  // Only the two records the installer needs are kept, the first of each
  // name as the installer finds it, so that a payload of any number of
  // records is proved in bounded memory.
  std::optional<RecordInLayout> extractor;
  std::optional<RecordInLayout> stepUp;
  const auto keep = [&](const RecordInLayout& record) {
    if (!extractor && SameDosName(record.name, kExtractorFileName)) extractor = record;
    if (!stepUp && SameDosName(record.name, kStepUpFileName)) stepUp = record;
  };
  PayloadProof proof;
  proof.layout = ReadPayloadLayout(reader, installer.payloadEnd(), keep);
  if (!proof.layout.holds()) {
    throw PackError("the payload breaks at offset " + std::to_string(proof.layout.breakOffset) + ": " +
                    proof.layout.breakReason + "; " + kRebuild);
  }
  if (!extractor || extractor->length == 0) {
    throw PackError(std::string("the payload holds no ") + (extractor ? "data for " : "record ") +
                    kExtractorFileName + "; " + kRebuild + " and name the extractor with --extractor");
  }
  proof.extractor = *extractor;
  proof.stepUp = stepUp;
  return proof;
}

}  // namespace qel::pack
