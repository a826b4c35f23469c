// ZIP archives written byte by byte, for the extractor's tests: names, types
// and checksums no well-behaved archiver would produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::test {

struct RawZipEntry {
  std::string name;
  std::string data;                  // stored, no compression
  std::uint32_t unixMode = 0100644;  // type and permission bits, as a Unix zip tool records them
  bool corruptCrc = false;           // record a checksum that does not match the data
};

// A complete archive: local headers and data, central directory, end record.
std::string BuildRawZip(const std::vector<RawZipEntry>& entries);

std::uint32_t Crc32(const std::string& bytes);

}  // namespace qel::test
