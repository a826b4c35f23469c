// The checksum of a whole installer file, as its release block carries it.
//
// The file is cut into pieces of 8 MiB (the last one shorter) and each piece
// is hashed with SHA-256 on its own, so that the pieces are summed on several
// cores at once; the checksum is SHA-256 over a label, the file's length
// (64-bit little-endian) and the pieces' digests in order. The 32 bytes of the
// checksum slot count as zero bytes, so that the sum can stand in the file it
// sums. Reading the file whole also brings it into the page cache, where the
// installer's extraction finds it next.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/release_block.h"

namespace qel {

inline constexpr std::uint64_t kChecksumPieceBytes = 8u << 20;

struct ChecksumResult {
  bool read = false;         // false: the file could not be read to its end
  std::string problem;       // why not, for !read
  ReleaseChecksum checksum{};
};

// Bytes that the checksum counts as zero, wherever they lie.
struct ZeroedRange {
  std::uint64_t at = 0;
  std::uint64_t bytes = 0;
};

// The checksum of the first `size` bytes of the open file, the 32 bytes at
// slotOffset counted as zero.
ChecksumResult InstallerChecksum(int fd, std::uint64_t size, std::uint64_t slotOffset);

// The same with every range in `zeroed` counted as zero (the slot among them).
ChecksumResult InstallerChecksum(int fd, std::uint64_t size, std::span<const ZeroedRange> zeroed);

}  // namespace qel
