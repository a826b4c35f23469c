// Arbitrary bytes as a whole installer file: the PE signing fields and the
// extent of the payload a signed file wraps. Whatever the bytes, every field
// found lies inside the bytes read, a signed file's table ends the file, and
// the payload ends inside the file, at most 7 bytes in front of the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/installer_extent.h"
#include "core/pe_image.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto read = [file](std::uint64_t at, std::span<std::uint8_t> out) {
    if (at > file.size() || file.size() - at < out.size()) return false;
    if (!out.empty()) std::memcpy(out.data(), file.data() + at, out.size());
    return true;
  };
  const std::optional<qel::PeSigningFields> fields = qel::ReadPeSigningFields(file, size);
  if (fields) {
    const std::size_t head = std::min(size, qel::kPeHeadBytes);
    Require(fields->checkSumAt + qel::kPeCheckSumBytes <= head);
    Require(fields->certificateEntryAt + qel::kPeCertificateEntryBytes <= head);
  }
  const qel::InstallerExtent extent = qel::FindInstallerExtent(read, size);
  Require(extent.contentEnd <= size);
  if (extent.signature) {
    Require(qel::CertificateTableEndsFile(*extent.signature, size));
    Require(extent.contentEnd <= extent.signature->tableAt);
    Require(extent.contentEnd + 7 >= extent.signature->tableAt);
  } else {
    Require(extent.contentEnd == size);
  }
  for (const qel::ZeroedRange& range : qel::ChecksumZeroedRanges(extent, 0)) Require(range.bytes > 0);
  return 0;
}
