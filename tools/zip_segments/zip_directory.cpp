/*
 * Finds a ZIP archive's central directory from the end of the file, decodes its headers in order
 * and compares an entry's local header with its central one. LocateCentralDirectory comes first:
 * the place it returns bounds what CentralDirectoryReader reads and is the limit that local
 * headers and data must stay in front of. Next then fills one CentralEntry per call, which
 * CheckLocalHeader turns into the offset of the entry's data. File access goes through the
 * caller's ReadAt. Failures come back as an empty optional or false with a reason in words, not as
 * exceptions thrown here.
 */
#include "zip_directory.h"

#include <algorithm>
#include <cstring>

namespace qel::zipseg {
namespace {

// Signatures are written as U32 reads them, low byte first: 0x06054b50 is 50 4b 05 06 in the file.
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndRecordBytes = 56;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::uint16_t kZip64FieldId = 0x0001;
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr std::uint32_t kZip64Marker16 = 0xFFFF;
// A central header with the longest name, extra field and comment.
constexpr std::size_t kLargestCentralHeader = kCentralHeaderBytes + 3 * 0xFFFF;
// Must hold the largest header whole, since Next decodes a header from one contiguous span: 46 + 3
// * 65,535 = 196,651 bytes fit into 262,144.
constexpr std::size_t kDirectoryBufferBytes = 256 * 1024;

// Little-endian and without a bounds check: the caller makes sure that at + 1 is inside the span.
// The result is 32 bits wide so that U32 can shift it by 16 without reaching the sign bit of an
// int.
std::uint32_t U16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}
std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return U16(bytes, at) | U16(bytes, at + 2) << 16;
}
std::uint64_t U64(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  return U32(bytes, at) | std::uint64_t{U32(bytes, at + 4)} << 32;
}

// Counts and offsets are 64 bits wide so that a Zip64 record can overwrite the classic values in
// place.
struct EndRecord {
  std::uint64_t at = 0;  // its offset in the file
  std::uint32_t disk = 0, directoryDisk = 0;
  std::uint64_t entries = 0, bytes = 0, offset = 0;
};

// The last end-record signature whose comment reaches exactly to the end of
// the file.
std::optional<EndRecord> FindEndRecord(const ReadAt& read, std::uint64_t archiveBytes) {
  // Also keeps the subtraction that starts the search below from wrapping.
  if (archiveBytes < kEndRecordBytes) return std::nullopt;
  const std::uint64_t tailBytes = std::min<std::uint64_t>(archiveBytes, kEndRecordBytes + kLargestArchiveComment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailBytes));
  if (!read(archiveBytes - tailBytes, tail)) return std::nullopt;
  // Runs backwards from the last place where a whole record fits; the + 1 is undone by the
  // decrement in the condition. In a 100-byte file with a 10-byte comment the search starts at 78
  // and stops at 68, because 68 + 22 + 10 = 100. A signature that merely occurs inside the comment
  // is passed over unless its own length field also reaches the end exactly.
  for (std::size_t at = tail.size() - kEndRecordBytes + 1; at-- > 0;) {
    if (U32(tail, at) != kEndRecordSignature || at + kEndRecordBytes + U16(tail, at + 20) != tail.size()) continue;
    EndRecord record;
    record.at = archiveBytes - tailBytes + at;
    record.disk = U16(tail, at + 4);
    record.directoryDisk = U16(tail, at + 6);
    record.entries = U16(tail, at + 10);
    record.bytes = U32(tail, at + 12);
    record.offset = U32(tail, at + 16);
    return record;
  }
  return std::nullopt;
}

// A directory's size or offset at its marker cannot be taken as it stands:
// a file that large needs Zip64.
bool NeedsZip64(const EndRecord& record) {
  // The entry count is left out: at its marker it can still be settled by walking the headers,
  // while a size or offset cannot.
  return record.bytes == kZip64Marker32 || record.offset == kZip64Marker32;
}

// The Zip64 end record the locator in front of the end record points at,
// read over the classic record's numbers; false when it is damaged. Without
// one, a count at its marker (and nothing else) leaves the headers to be
// counted: counted is then false.
bool ApplyZip64EndRecord(const ReadAt& read, EndRecord& record, std::uint64_t& directoryEnd, bool& counted,
                         std::string& why) {
  std::vector<std::uint8_t> locator(kZip64LocatorBytes);
  // The length test comes first, so the subtraction in the read cannot wrap when the end record
  // lies within the first 20 bytes.
  if (record.at < kZip64LocatorBytes || !read(record.at - kZip64LocatorBytes, locator) ||
      U32(locator, 0) != kZip64LocatorSignature) {
    if (NeedsZip64(record)) {
      why = "its end record needs a Zip64 end record, and there is none";
      return false;
    }
    counted = record.entries != kZip64Marker16;
    return true;
  }
  // The locator holds the absolute offset of the Zip64 end record in its bytes 8 to 15.
  const std::uint64_t at = U64(locator, 8);
  std::vector<std::uint8_t> zip64(kZip64EndRecordBytes);
  if (at + kZip64EndRecordBytes > record.at - kZip64LocatorBytes || !read(at, zip64) ||
      U32(zip64, 0) != kZip64EndRecordSignature) {
    why = "its Zip64 end record is missing or damaged";
    return false;
  }
  // All five values are replaced, also those whose classic field was not at its marker. The count
  // is now exact, so counted keeps the true the caller set.
  record.disk = U32(zip64, 16);
  record.directoryDisk = U32(zip64, 20);
  record.entries = U64(zip64, 32);
  record.bytes = U64(zip64, 40);
  record.offset = U64(zip64, 48);
  // The directory now ends at the Zip64 record, which stands between it and the locator.
  directoryEnd = at;
  return true;
}

}  // namespace

std::optional<CentralDirectoryPlace> LocateCentralDirectory(const ReadAt& read, std::uint64_t archiveBytes,
                                                            std::string& why) {
  std::optional<EndRecord> record = FindEndRecord(read, archiveBytes);
  if (!record) {
    why = "it has no end record of a central directory (is it a ZIP archive, and whole?)";
    return std::nullopt;
  }
  // Without a Zip64 record the directory ends at the classic end record; ApplyZip64EndRecord moves
  // this forward in the file's order only when it finds one.
  std::uint64_t directoryEnd = record->at;
  bool counted = true;
  if (!ApplyZip64EndRecord(read, *record, directoryEnd, counted, why)) return std::nullopt;
  if (record->disk != 0 || record->directoryDisk != 0) {
    why = "it is one part of an archive split over several disks";
    return std::nullopt;
  }
  // Guards the subtraction that yields place.offset.
  if (record->bytes > directoryEnd) {
    why = "its end record gives a central directory larger than the file";
    return std::nullopt;
  }
  CentralDirectoryPlace place;
  place.offset = directoryEnd - record->bytes;
  place.bytes = record->bytes;
  place.entries = record->entries;
  place.counted = counted;
  // The directory ends where the end records begin. When the recorded offset
  // says otherwise, bytes in front of the archive (a self-extracting stub)
  // explain it only when a central header stands where the directory must begin.
  if (record->offset != place.offset) {
    std::vector<std::uint8_t> signature(4);
    const bool stub = record->offset < place.offset && place.bytes >= kCentralHeaderBytes &&
                      read(place.offset, signature) && U32(signature, 0) == kCentralHeaderSignature;
    if (!stub) {
      why = "its end record's central directory offset and size do not fit the file";
      return std::nullopt;
    }
    // For example, a directory of 300 bytes ending at 6,300 begins at 6,000; with a recorded
    // offset of 5,000 the shift is 1,000, and Next adds it to each local header offset.
    place.shift = place.offset - record->offset;
  }
  return place;
}

// The result is a view into extra and lives no longer than those bytes. A field of size zero gives
// an empty span, which differs from no field at all.
std::optional<std::span<const std::uint8_t>> FindExtraField(std::span<const std::uint8_t> extra, std::uint16_t id) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint32_t fieldId = U16(extra, at);
    const std::size_t size = U16(extra, at + 2);
    // A field that overruns the area ends the search, but a matching field in front of it has
    // already been returned. One to three bytes left at the end are ignored by the loop condition.
    if (at + 4 + size > extra.size()) return std::nullopt;
    if (fieldId == id) return extra.subspan(at + 4, size);
    at += 4 + size;
  }
  return std::nullopt;
}

// Holds read by reference but copies place, so the ReadAt object must outlive the reader. A lambda
// passed directly would become a temporary std::function that is gone after the construction.
CentralDirectoryReader::CentralDirectoryReader(const ReadAt& read, const CentralDirectoryPlace& place)
    : read_(read), place_(place) {}

// Keeps the first reason only, and returns false so that Next can report and stop in one
// statement.
bool CentralDirectoryReader::Damaged(std::string why) {
  if (problem_.empty()) problem_ = std::move(why);
  return false;
}

// At least needed unread bytes in the buffer, from the directory only.
bool CentralDirectoryReader::Fill(std::size_t needed) {
  // The early return also guarantees that needed exceeds the unread bytes, so the next subtraction
  // cannot wrap.
  if (end_ - start_ >= needed) return true;
  if (needed - (end_ - start_) > place_.bytes - consumed_) return false;
  // Moves the unread rest to the front to make room behind it; the ranges can overlap, hence
  // memmove. Spans taken from the buffer before a call to Fill must not be used after it.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  const std::size_t want = std::max<std::size_t>(needed, kDirectoryBufferBytes);
  if (buffer_.size() < want) buffer_.resize(want);
  // Reads ahead as far as the buffer and the directory allow, so many small headers share one
  // read. The checks above ensure that this covers needed.
  const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - end_, place_.bytes - consumed_));
  if (!read_(place_.offset + consumed_, std::span(buffer_.data() + end_, take))) return false;
  end_ += take;
  consumed_ += take;
  return true;
}

bool CentralDirectoryReader::Next(CentralEntry& entry) {
  // Damage is final: once a problem is recorded, later calls keep returning false.
  if (!problem_.empty()) return false;
  const std::string header = "central header " + std::to_string(index_ + 1);
  // Both parts are needed: the whole directory may be in the buffer while headers in it are still
  // undecoded.
  const bool allRead = consumed_ == place_.bytes && start_ == end_;
  if (!place_.counted && allRead) return false;
  if (place_.counted && index_ == place_.entries) {
    if (!allRead) return Damaged("its central directory holds more than its end record counts");
    return false;
  }
  // Two steps, because the header's length is known only from its fixed 46 bytes. The second Fill
  // then asks for the name, extra field and comment as well.
  if (!Fill(kCentralHeaderBytes)) return Damaged(header + " runs past the end of its central directory");
  std::span<const std::uint8_t> bytes(buffer_.data() + start_, end_ - start_);
  if (U32(bytes, 0) != kCentralHeaderSignature) return Damaged(header + " has no signature");
  const std::size_t nameBytes = U16(bytes, 28);
  const std::size_t extraBytes = U16(bytes, 30);
  const std::size_t commentBytes = U16(bytes, 32);
  const std::size_t total = kCentralHeaderBytes + nameBytes + extraBytes + commentBytes;
  static_assert(kLargestCentralHeader <= kDirectoryBufferBytes);
  if (!Fill(total)) return Damaged(header + " runs past the end of its central directory");
  // Taken anew, since Fill may have moved or reallocated the buffer.
  bytes = std::span<const std::uint8_t>(buffer_.data() + start_, end_ - start_);

  entry.madeBy = static_cast<std::uint16_t>(U16(bytes, 4));
  entry.flags = static_cast<std::uint16_t>(U16(bytes, 8));
  entry.method = static_cast<std::uint16_t>(U16(bytes, 10));
  entry.dosDateTime = U16(bytes, 12) | U16(bytes, 14) << 16;
  entry.crc = U32(bytes, 16);
  entry.compressedBytes = U32(bytes, 20);
  entry.uncompressedBytes = U32(bytes, 24);
  const std::uint32_t disk = U16(bytes, 34);
  entry.externalAttributes = U32(bytes, 38);
  entry.localHeaderOffset = U32(bytes, 42);
  entry.name.assign(reinterpret_cast<const char*>(bytes.data() + kCentralHeaderBytes), nameBytes);
  const auto extra = bytes.subspan(kCentralHeaderBytes + nameBytes, extraBytes);
  entry.extra.assign(extra.begin(), extra.end());
  // Only moves the read position; extra still points at valid bytes below, because no Fill happens
  // before the function returns.
  start_ += total;
  ++index_;

  // Each field at its 32-bit (or 16-bit) marker is in the Zip64 field, in this order.
  if (entry.uncompressedBytes == kZip64Marker32 || entry.compressedBytes == kZip64Marker32 ||
      entry.localHeaderOffset == kZip64Marker32 || disk == kZip64Marker16) {
    const auto zip64 = FindExtraField(extra, kZip64FieldId);
    std::size_t at = 0;
    // Values are packed without gaps, so at advances only for a field at its marker. If only the
    // compressed size is 0xFFFFFFFF, it is read from byte 0 of the Zip64 field, not from byte 8.
    const auto take = [&](std::uint64_t& value) {
      if (value != kZip64Marker32) return true;
      if (!zip64 || at + 8 > zip64->size()) return false;
      value = U64(*zip64, at);
      at += 8;
      return true;
    };
    if (!take(entry.uncompressedBytes) || !take(entry.compressedBytes) || !take(entry.localHeaderOffset))
      return Damaged(header + " lacks the Zip64 sizes it announces");
  } else if (disk != 0) {
    return Damaged(header + " names another disk");
  }
  // Compared before the shift is added, so the limit is the directory's offset as the archive
  // records it. On any failure from here up to the decoding, entry has already been overwritten.
  if (entry.localHeaderOffset >= place_.offset - place_.shift)
    return Damaged(header + " places its entry behind the central directory");
  entry.localHeaderOffset += place_.shift;
  return true;
}

std::optional<std::uint64_t> CheckLocalHeader(const ReadAt& read, const CentralDirectoryPlace& place,
                                              const CentralEntry& entry, std::string& why) {
  // One read for the header, its name and an extra field of the usual size.
  const std::uint64_t room = entry.localHeaderOffset < place.offset ? place.offset - entry.localHeaderOffset : 0;
  // An entry at or behind the directory gets no room, so its buffer is empty and the size test
  // below rejects it before anything is read.
  std::vector<std::uint8_t> header(
      static_cast<std::size_t>(std::min<std::uint64_t>(room, kLocalHeaderBytes + entry.name.size() + 64)));
  if (header.size() < kLocalHeaderBytes || !read(entry.localHeaderOffset, header) ||
      U32(header, 0) != kLocalHeaderSignature) {
    why = "its local header is missing";
    return std::nullopt;
  }
  const std::size_t nameBytes = U16(header, 26);
  const std::size_t extraBytes = U16(header, 28);
  const std::size_t headerBytes = kLocalHeaderBytes + nameBytes + extraBytes;
  const std::uint64_t dataOffset = entry.localHeaderOffset + headerBytes;
  // Equality is allowed: an entry without data may end right where the directory begins. The check
  // also keeps the later subtraction from wrapping.
  if (dataOffset > place.offset) {
    why = "its local header runs into the central directory";
    return std::nullopt;
  }
  // Only the part the first read did not cover is fetched, for instance when the extra field is
  // longer than 64 bytes.
  if (const std::size_t had = header.size(); headerBytes > had) {
    header.resize(headerBytes);
    if (!read(entry.localHeaderOffset + had, std::span(header).subspan(had))) {
      why = "its local header cannot be read";
      return std::nullopt;
    }
  }
  // Cuts off bytes read beyond the header, so that the extra field's span ends where the field
  // does and not in the entry's data.
  header.resize(headerBytes);
  const std::uint32_t flags = U16(header, 6);
  constexpr std::uint32_t kEncryption = kEncryptedFlag | kStrongEncryptionFlag;
  // The lengths are compared first, so std::equal stays inside the header.
  if (nameBytes != entry.name.size() ||
      !std::equal(entry.name.begin(), entry.name.end(), header.begin() + kLocalHeaderBytes,
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    why = "the name in its local header differs from the central directory's";
    return std::nullopt;
  }
  if (U16(header, 8) != entry.method || (flags & kEncryption) != (entry.flags & kEncryption)) {
    why = "its local header gives another method or encryption than the central directory";
    return std::nullopt;
  }
  std::uint64_t compressed = U32(header, 18);
  std::uint64_t uncompressed = U32(header, 22);
  if (uncompressed == kZip64Marker32 || compressed == kZip64Marker32) {
    // Here both sizes are taken together, uncompressed first. Without a field of at least 16 bytes
    // the values stay as they are and go into the comparison below.
    const auto zip64 = FindExtraField(std::span(header).subspan(kLocalHeaderBytes + nameBytes), kZip64FieldId);
    if (zip64 && zip64->size() >= 16) {
      uncompressed = U64(*zip64, 0);
      compressed = U64(*zip64, 8);
    }
  }
  // With a data descriptor the local header may leave CRC and sizes at zero.
  const auto agrees = [&](std::uint64_t local, std::uint64_t central) {
    // Zero is excused only when the data descriptor flag is set in the local header, and for each
    // value separately; a nonzero value must match even then.
    return local == central || ((flags & kDataDescriptorFlag) != 0 && local == 0);
  };
  if (!agrees(U32(header, 14), entry.crc) || !agrees(compressed, entry.compressedBytes) ||
      !agrees(uncompressed, entry.uncompressedBytes)) {
    why = "its local header gives other sizes or another CRC than the central directory";
    return std::nullopt;
  }
  // Written as a subtraction so that a huge compressed size cannot overflow a sum.
  if (entry.compressedBytes > place.offset - dataOffset) {
    why = "its data run into the central directory";
    return std::nullopt;
  }
  return dataOffset;
}

}  // namespace qel::zipseg
