/*
 * Judges an installer file in three steps: the release block's bytes are compared, then the
 * checksum, and then the payload's records are walked. The first step that fails puts its words in
 * problem and ends the check, so sound becomes true only when all three hold. For a signed file
 * the checksum and the walk both stop at the content end that FindInstallerExtent gives, not at
 * the file's size.
 */
#include "core/installer_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/file_reading.h"
#include "core/format.h"
#include "core/installer_checksum.h"
#include "core/installer_extent.h"

namespace qel {
namespace {

bool ReadWhole(int fd, std::uint64_t at, std::span<std::uint8_t> out) {
  return ReadWholeAt(fd, out, at);
}

// What is wrong with the payload's layout, or nothing: the trailer's end
// marker and start, then every record's header and data inside the file, the
// last one ending where the trailer begins.
std::string PayloadProblem(int fd, std::uint64_t size, std::uint64_t programEnd) {
  // Keeps the subtraction for trailerAt from wrapping below zero in a file shorter than the
  // trailer.
  if (size < programEnd + kPayloadTrailerBytes) return "the file ends inside its program";
  std::array<std::uint8_t, kPayloadTrailerBytes> trailer{};
  const std::uint64_t trailerAt = size - kPayloadTrailerBytes;
  if (!ReadWhole(fd, trailerAt, trailer)) return "its trailer cannot be read";
  const std::optional<std::uint32_t> named = ReadPayloadTrailer(trailer);
  if (!named.has_value()) return "its trailer has no end marker";
  const std::uint64_t start = *named;
  // A start equal to trailerAt passes: it means a payload without records, and the loop below does
  // not run.
  if (start < programEnd || start > trailerAt) return "its payload start lies outside the payload";
  std::uint64_t at = start;
  while (at < trailerAt) {
    std::array<std::uint8_t, kRecordHeaderBytes> header{};
    if (at + kRecordHeaderBytes > trailerAt) return "a record header runs into the trailer";
    if (!ReadWhole(fd, at, header)) return "a record header cannot be read";
    if (ReadRecordNameField(std::span(header).first<kRecordNameBytes>()).endMarker) {
      return "an end marker stands in front of the trailer";
    }
    const std::uint64_t length = ReadLittleEndian32(std::span(header).last<kRecordLengthBytes>());
    // A record at 1000 with 50 data bytes ends at 1000 + 124 + 50 = 1174, which may equal
    // trailerAt but not pass it. Even an empty record moves at on by 124 bytes, so the walk comes
    // to an end.
    if (length > kLargestRecordLength || at + kRecordHeaderBytes + length > trailerAt) {
      return "a record's data run past the trailer";
    }
    at += kRecordHeaderBytes + length;
  }
  return "";
}

}  // namespace

InstallerFileCheck CheckPackedInstaller(int fd, std::uint64_t size,
                                        std::span<const std::uint8_t, kReleaseBlockBytes> blockBytes,
                                        const FilledReleaseBlock& block) {
  InstallerFileCheck check;
  ReleaseBlockBytes inFile{};
  // The offset is compared with size first, because the subtraction after it would wrap for a
  // block that begins beyond the file's end.
  if (block.blockOffset > size || size - block.blockOffset < kReleaseBlockBytes ||
      !ReadWhole(fd, block.blockOffset, inFile) || !std::equal(inFile.begin(), inFile.end(), blockBytes.begin())) {
    check.problem = "its release block is not where the block says it lies";
    return check;
  }
  // A signed file is judged by what signing wrapped: the figure the packer
  // wrote holds for it as for the unsigned file.
  const InstallerExtent extent = FindInstallerExtent(fd, size);
  const std::vector<ZeroedRange> zeroed = ChecksumZeroedRanges(extent, block.blockOffset + kReleaseChecksumAt);
  const ChecksumResult sum = InstallerChecksum(fd, extent.contentEnd, zeroed);
  if (!sum.read) {
    check.problem = "it cannot be read to its end (" + sum.problem + ")";
    return check;
  }
  check.found = sum.checksum;
  if (sum.checksum != block.checksum) {
    check.problem = "its checksum is " + ChecksumText(sum.checksum) + " where its release block says " +
                    ChecksumText(block.checksum);
    return check;
  }
  // The end of the release block is the lowest payload start accepted, so no record can overlap
  // the block.
  check.problem = PayloadProblem(fd, extent.contentEnd, block.blockOffset + kReleaseBlockBytes);
  check.sound = check.problem.empty();
  return check;
}

std::optional<InstallerFileCheck> CheckPackedInstallerFile(
    const std::string& path, std::span<const std::uint8_t, kReleaseBlockBytes> blockBytes,
    const FilledReleaseBlock& block) {
  const std::optional<OpenedForReading> file = OpenFileForReading(path);
  if (!file) return std::nullopt;
  // This answer stands for a file that is not regular; either way the descriptor is closed below.
  InstallerFileCheck check{false, "it is not a regular file", {}};
  if (file->regular) check = CheckPackedInstaller(file->fd, file->size, blockBytes, block);
  CloseReadFile(file->fd);
  return check;
}

}  // namespace qel
