// Reading a ZIP archive through its central directory: finding the end
// record within the comment's bound (Zip64 too), walking the central headers
// one by one with a bounded buffer, and checking each entry's local header
// against its central one. An extractor that trusts only what these accept
// takes names, sizes, methods and modes from the central directory whatever
// the archive's comment and the bytes between its entries hold.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::zipseg {

// Fills `into` with the archive's bytes from offset on; false when they
// cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

// The end record is the last 22 bytes but for a comment of at most this many.
inline constexpr std::uint64_t kLargestArchiveComment = 0xFFFF;
inline constexpr std::uint16_t kEncryptedFlag = 0x0001;
inline constexpr std::uint16_t kStrongEncryptionFlag = 0x0040;
inline constexpr std::uint16_t kDataDescriptorFlag = 0x0008;
inline constexpr std::uint16_t kUtf8NameFlag = 0x0800;
inline constexpr std::uint16_t kStoredMethod = 0;
inline constexpr std::uint16_t kDeflateMethod = 8;
inline constexpr std::uint16_t kHostUnix = 3;

struct CentralDirectoryPlace {
  std::uint64_t offset = 0;   // where its first header is in the file
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
  // False where the end record's count is its Zip64 marker (0xFFFF) and no
  // Zip64 record follows, as Info-ZIP's zip 3.0 writes it for exactly 65,535
  // entries: the headers are then counted by walking the directory to its end.
  bool counted = true;
  // Bytes in front of the archive (a self-extracting stub): added to every
  // offset the archive records.
  std::uint64_t shift = 0;
};

// Where the central directory is; none with why set when no end record is
// found within the comment's bound, or its numbers do not fit the file.
std::optional<CentralDirectoryPlace> LocateCentralDirectory(const ReadAt& read, std::uint64_t archiveBytes,
                                                            std::string& why);

struct CentralEntry {
  std::string name;  // the name bytes as they stand, in no particular character set
  std::uint16_t madeBy = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t dosDateTime = 0;  // date in the high 16 bits
  std::uint32_t crc = 0;
  std::uint64_t compressedBytes = 0;    // Zip64 sizes already applied
  std::uint64_t uncompressedBytes = 0;
  std::uint64_t localHeaderOffset = 0;  // in the file, the shift applied
  std::uint32_t externalAttributes = 0;
  std::vector<std::uint8_t> extra;
};

// The data of the first extra field of this ID, when the area is well formed.
std::optional<std::span<const std::uint8_t>> FindExtraField(std::span<const std::uint8_t> extra, std::uint16_t id);

// The central headers, one at a time, from a buffer of a few hundred KiB
// whatever the directory's size.
class CentralDirectoryReader {
 public:
  CentralDirectoryReader(const ReadAt& read, const CentralDirectoryPlace& place);

  // The next entry; false at the end of the directory or when it is damaged,
  // which problem() then tells.
  bool Next(CentralEntry& entry);
  // Empty while the directory reads as it should: as many headers as the end
  // record counts (where it counts them), filling exactly its size.
  const std::string& problem() const { return problem_; }

 private:
  bool Fill(std::size_t needed);
  bool Damaged(std::string why);

  const ReadAt& read_;
  CentralDirectoryPlace place_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;      // first unread byte in buffer_
  std::size_t end_ = 0;        // end of the valid bytes in buffer_
  std::uint64_t consumed_ = 0;  // directory bytes read into buffer_ so far
  std::uint64_t index_ = 0;
  std::string problem_;
};

// Checks the local header of entry against it: the same name, method,
// encryption and (unless a data descriptor follows the data) CRC and sizes.
// The data offset when it agrees and the data lie before the central
// directory; else none, with why saying what disagrees.
std::optional<std::uint64_t> CheckLocalHeader(const ReadAt& read, const CentralDirectoryPlace& place,
                                              const CentralEntry& entry, std::string& why);

}  // namespace qel::zipseg
