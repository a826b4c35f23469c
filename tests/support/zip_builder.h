// ZIP archives written byte by byte, for the extractor's tests: names, types
// and checksums no well-behaved archiver would produce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

struct RawZipEntry {
  std::string name;
  std::string data;                  // stored, no compression
  std::uint32_t unixMode = 0100644;  // type and permission bits, as a Unix zip tool records them
  bool corruptCrc = false;           // record a checksum that does not match the data
  std::uint16_t method = 0;          // the method recorded; the data are written as given
  std::uint16_t flags = 0;           // general purpose flags (bit 0 encrypted, bit 11 UTF-8 name)
  std::uint16_t madeBy = (3u << 8) | 20;  // Unix, so the mode counts; 20 alone for DOS
  std::optional<std::string> plain = std::nullopt;  // compressed data: what they decode to (checksum, size)
};

// A complete archive: local headers and data, central directory, end record
// with the given comment.
std::string BuildRawZip(const std::vector<RawZipEntry>& entries, const std::string& comment = "");

std::uint32_t Crc32(const std::string& bytes);

}  // namespace qel::test
