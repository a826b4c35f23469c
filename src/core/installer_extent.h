// How much of an installer file its payload and its checksum cover. A
// Windows installer signed with Authenticode after the packer made it ends
// in a certificate table, in front of which signing pads the file with up to
// 7 zero bytes to a multiple of 8, and signing rewrote the PE CheckSum and
// the certificate entry: the trailer ends in front of the padding, and the
// checksum counts those two fields as zero (as Authenticode's own digest
// leaves them out), so that signing keeps the figure the packer wrote. An
// unsigned file is covered whole, and its checksum is the one it always had.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/installer_checksum.h"
#include "core/pe_image.h"

namespace qel {

// Reads out.size() bytes at `at`; false when they cannot be read whole.
using ReadBytesAt = std::function<bool(std::uint64_t at, std::span<std::uint8_t> out)>;

struct InstallerExtent {
  std::uint64_t contentEnd = 0;  // where the payload trailer ends
  std::optional<PeSigningFields> signature;  // a certificate table that ends the file
};

// The extent of the file of `size` bytes. In a signed file the trailer's end
// is the one of the at most 8 places in front of the certificate table from
// which only zero bytes follow and whose trailer names a chain of records
// that ends exactly at the trailer; the table's own offset when none does
// (the payload's reading then says what is wrong).
InstallerExtent FindInstallerExtent(const ReadBytesAt& read, std::uint64_t size);

// The same for an open file.
InstallerExtent FindInstallerExtent(int fd, std::uint64_t size);

// The PE CheckSum and the certificate entry of a signed file; none for an
// unsigned one.
std::vector<ZeroedRange> SigningFieldRanges(const InstallerExtent& extent);

// What the checksum counts as zero: the checksum slot, and in a signed file
// the PE CheckSum and the certificate entry.
std::vector<ZeroedRange> ChecksumZeroedRanges(const InstallerExtent& extent, std::uint64_t slotOffset);

}  // namespace qel
