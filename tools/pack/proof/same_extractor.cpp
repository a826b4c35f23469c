#include "pack/proof/same_extractor.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/format.h"
#include "core/kit_names.h"
#include "pack/pack_error.h"
#include "pack/proof/installer_file.h"
#include "pack/shown_name.h"

namespace qel::pack {
namespace {

constexpr std::int64_t kPieceBytes = 1 << 20;

// The offset of the first byte where the two ranges differ; nothing when
// they hold the same bytes.
std::optional<std::int64_t> FirstDifference(const InstallerFile& a, std::int64_t aStart, const InstallerFile& b,
                                            std::int64_t length) {
  std::vector<std::uint8_t> ours(static_cast<std::size_t>(std::min(length, kPieceBytes)));
  std::vector<std::uint8_t> theirs(ours.size());
  for (std::int64_t done = 0; done < length;) {
    const auto piece = static_cast<std::size_t>(std::min(length - done, kPieceBytes));
    a.ReadAt(aStart + done, std::span(ours.data(), piece));
    b.ReadAt(done, std::span(theirs.data(), piece));
    const auto at = std::mismatch(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(piece), theirs.begin()).first;
    if (at != ours.begin() + static_cast<std::ptrdiff_t>(piece)) return done + (at - ours.begin());
    done += static_cast<std::int64_t>(piece);
  }
  return std::nullopt;
}

}  // namespace

std::string ProveSameExtractor(const std::filesystem::path& installer, const RecordInLayout& record,
                               const std::filesystem::path& extractor) {
  const InstallerFile ours(installer);
  const InstallerFile kits(extractor);
  std::string difference;
  if (record.length != kits.size()) {
    difference = "it holds " + std::to_string(record.length) + " bytes, the extractor " + std::to_string(kits.size());
  } else if (const std::optional<std::int64_t> at =
                 FirstDifference(ours, record.offset + static_cast<std::int64_t>(kRecordHeaderBytes), kits,
                                 record.length)) {
    difference = "they differ from byte " + std::to_string(*at) + " of " + std::to_string(record.length);
  } else {
    return std::string(kExtractorFileName) + ": byte for byte " + QuotedName(extractor.string());
  }
  throw PackError("the record " + std::string(kExtractorFileName) + " of " + QuotedName(installer.string()) +
                  " is not this kit's extractor " + QuotedName(extractor.string()) + " (" + difference +
                  "), and the installer would put it on the customer's disk and run it; build the installer "
                  "again with this kit's \"upgr62-pack build\", or name its extractor with --extractor");
}

}  // namespace qel::pack
