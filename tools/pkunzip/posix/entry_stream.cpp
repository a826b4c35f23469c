#include "pkunzip/posix/entry_stream.h"

#include <algorithm>
#include <cerrno>


namespace qel::pkunzip {
namespace {

// A larger read block is slower: the compressed input then no longer stays
// in the processor's cache while it is inflated.
constexpr std::size_t kReadBlockBytes = 64 * 1024;
constexpr std::uint16_t kExtendedTimeId = 0x5455;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
// An end record with no entries: what follows the entry for the reader.
constexpr std::uint8_t kEmptyEndRecord[22] = {0x50, 0x4b, 0x05, 0x06};
// The name the reader sees; the real one is taken from the central header.
constexpr char kStandInName[] = "entry";

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  Put32(out, static_cast<std::uint32_t>(value));
  Put32(out, static_cast<std::uint32_t>(value >> 32));
}

// The local header the reader sees: the central header's numbers, no data
// descriptor (the sizes are known), Zip64 sizes where they need it, and of
// the extra fields only the time.
std::vector<std::uint8_t> LocalHeaderFor(const zipseg::CentralEntry& entry) {
  const bool zip64 = entry.compressedBytes >= kZip64Marker || entry.uncompressedBytes >= kZip64Marker;
  std::vector<std::uint8_t> extra;
  if (zip64) {
    Put16(extra, 0x0001);
    Put16(extra, 16);
    Put64(extra, entry.uncompressedBytes);
    Put64(extra, entry.compressedBytes);
  }
  if (const auto time = zipseg::FindExtraField(entry.extra, kExtendedTimeId)) {
    Put16(extra, kExtendedTimeId);
    Put16(extra, static_cast<std::uint32_t>(time->size()));
    extra.insert(extra.end(), time->begin(), time->end());
  }
  std::vector<std::uint8_t> header;
  Put32(header, 0x04034b50);
  Put16(header, zip64 ? 45 : 20);
  Put16(header, entry.flags & ~(zipseg::kDataDescriptorFlag | zipseg::kUtf8NameFlag));
  Put16(header, entry.method);
  Put32(header, entry.dosDateTime);
  Put32(header, entry.crc);
  Put32(header, zip64 ? kZip64Marker : static_cast<std::uint32_t>(entry.compressedBytes));
  Put32(header, zip64 ? kZip64Marker : static_cast<std::uint32_t>(entry.uncompressedBytes));
  Put16(header, sizeof kStandInName - 1);
  Put16(header, static_cast<std::uint32_t>(extra.size()));
  header.insert(header.end(), kStandInName, kStandInName + sizeof kStandInName - 1);
  header.insert(header.end(), extra.begin(), extra.end());
  return header;
}

}  // namespace

EntryStream::EntryStream(const zipseg::ReadAt& read, const zipseg::CentralEntry& entry, std::uint64_t dataOffset)
    : read_(read),
      dataOffset_(dataOffset),
      dataBytes_(entry.compressedBytes),
      localHeader_(LocalHeaderFor(entry)) {}

EntryStream::~EntryStream() {
  if (reader_ != nullptr) archive_read_free(reader_);
}

bool EntryStream::Open(std::string& why) {
  reader_ = archive_read_new();
  if (reader_ == nullptr) {
    why = "there is not memory enough to read it";
    return false;
  }
  // Only the streaming ZIP reader: the stream holds no central directory,
  // and the readers of other formats would bring libraries this program
  // does not need.
  archive_read_support_format_zip_streamable(reader_);
  archive_read_support_filter_none(reader_);
  if (archive_read_open(reader_, this, nullptr, &EntryStream::Read, nullptr) != ARCHIVE_OK ||
      archive_read_next_header(reader_, &header_) != ARCHIVE_OK) {
    const char* text = archive_error_string(reader_);
    why = text != nullptr ? text : "its header cannot be read";
    return false;
  }
  return true;
}

la_ssize_t EntryStream::Read(archive*, void* self, const void** block) {
  return static_cast<EntryStream*>(self)->Next(block);
}

la_ssize_t EntryStream::Next(const void** block) {
  switch (phase_) {
    case 0:
      phase_ = 1;
      *block = localHeader_.data();
      return static_cast<la_ssize_t>(localHeader_.size());
    case 1: {
      if (dataRead_ < dataBytes_) {
        // No larger than the data: a small entry's block is not cleared whole.
        block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlockBytes, dataBytes_)));
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), dataBytes_ - dataRead_));
        if (!read_(dataOffset_ + dataRead_, std::span(block_.data(), want))) {
          archive_set_error(reader_, errno != 0 ? errno : EIO, "the archive cannot be read (cut short?)");
          return -1;
        }
        dataRead_ += want;
        *block = block_.data();
        return static_cast<la_ssize_t>(want);
      }
      phase_ = 2;
      [[fallthrough]];
    }
    case 2:
      phase_ = 3;
      *block = kEmptyEndRecord;
      return sizeof kEmptyEndRecord;
    default:
      return 0;
  }
}

}  // namespace qel::pkunzip
