// The entries of a ZIP archive as its central directory lists them, and where
// each entry's data begin after its local header. Archives of more than
// 4 GiB (Zip64) and archives split over several disks are not read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::pkunzip {

// Fills `into` with the archive's bytes from offset on; false when they
// cannot all be read.
using ReadArchiveAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

struct ZipEntry {
  std::string name;  // the name bytes of the central directory header
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedBytes = 0;
  std::uint64_t uncompressedBytes = 0;
  std::uint64_t localHeaderOffset = 0;
  bool directory = false;  // the name ends with a separator
};

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;

struct ZipDirectory {
  std::vector<ZipEntry> entries;
  std::string problem;  // why the central directory cannot be read; empty when it was
};

ZipDirectory ReadZipDirectory(const ReadArchiveAt& read, std::uint64_t archiveBytes);

// Where the entry's data begin, from its local header; none when that header
// is not a sound local header or the data run past the end of the archive.
std::optional<std::uint64_t> EntryDataStart(const ReadArchiveAt& read, std::uint64_t archiveBytes,
                                            const ZipEntry& entry);

}  // namespace qel::pkunzip
