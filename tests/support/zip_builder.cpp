/*
 * Writes a ZIP archive field by field, taking names, flags, methods and modes from the entries
 * without checking them. BuildRawZip makes one pass that fills two buffers, the local headers with
 * their data and the central directory, then joins them and adds the end record. Put16 and Put32
 * fix the byte order, and Crc32 supplies the checksums.
 */
#include "support/zip_builder.h"

#include <array>

namespace qel::test {
namespace {

void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04, "PK" and two numbers.
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

constexpr std::uint32_t kVersionNeeded = 20;
constexpr std::uint32_t kDosDate = (45u << 9) | (1u << 5) | 1u;  // 2025-01-01

}  // namespace

// The usual ZIP checksum, one table lookup per byte; the table is built on the first call. Empty
// input gives 0.
std::uint32_t Crc32(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes)
    crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string BuildRawZip(const std::vector<RawZipEntry>& entries, const std::string& comment) {
  std::string archive;
  std::string central;
  for (const RawZipEntry& entry : entries) {
    const std::string& plain = entry.plain ? *entry.plain : entry.data;
    // XOR with a nonzero constant always changes the value, so the recorded checksum is certain to
    // be wrong.
    const std::uint32_t crc = Crc32(plain) ^ (entry.corruptCrc ? 0x5A5A5A5Au : 0u);
    const auto size = static_cast<std::uint32_t>(entry.data.size());
    const auto plainSize = static_cast<std::uint32_t>(plain.size());
    const auto nameLength = static_cast<std::uint32_t>(entry.name.size());
    // Taken before the header is appended, since the directory must point at the header's first
    // byte. A first entry named "a" with two data bytes takes 30 + 1 + 2 bytes, so the second
    // starts at 33.
    const auto localOffset = static_cast<std::uint32_t>(archive.size());

    Put32(archive, 0x04034b50);
    Put16(archive, kVersionNeeded);
    Put16(archive, entry.flags);
    Put16(archive, entry.method);
    Put16(archive, 0);  // time
    Put16(archive, kDosDate);
    Put32(archive, crc);
    Put32(archive, size);
    Put32(archive, plainSize);
    Put16(archive, nameLength);
    Put16(archive, 0);  // extra field
    archive += entry.name;
    archive += entry.data;

    Put32(central, 0x02014b50);
    Put16(central, entry.madeBy);
    Put16(central, kVersionNeeded);
    Put16(central, entry.flags);
    Put16(central, entry.method);
    Put16(central, 0);
    Put16(central, kDosDate);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, plainSize);
    Put16(central, nameLength);
    Put16(central, 0);  // extra field
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    // The Unix mode belongs in the upper 16 bits of the external attributes; the lower half, for
    // DOS attributes, stays 0.
    Put32(central, entry.unixMode << 16);
    Put32(central, localOffset);
    central += entry.name;
  }
  // Must be read before the directory is appended, while the archive's size is still the
  // directory's start.
  const auto centralOffset = static_cast<std::uint32_t>(archive.size());
  const auto count = static_cast<std::uint32_t>(entries.size());
  archive += central;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, count);
  Put16(archive, count);
  Put32(archive, static_cast<std::uint32_t>(central.size()));
  Put32(archive, centralOffset);
  Put16(archive, static_cast<std::uint32_t>(comment.size()));
  archive += comment;
  return archive;
}

}  // namespace qel::test
