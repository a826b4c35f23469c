// One entry's data read through libarchive's ZIP reader, whatever the archive
// around it holds: the reader is handed a stream of one entry, a local header
// made from the entry's central header (its method, flags, CRC, sizes and
// time) followed by the entry's data from the archive, then an end record.
// So the methods, checksums and sizes are libarchive's work, while names,
// modes and the entries themselves come from the central directory; and a
// failing entry leaves the reader of the next one untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

class EntryStream {
 public:
  // read: the archive's bytes; dataOffset: where the entry's data begin.
  EntryStream(const zipseg::ReadAt& read, const zipseg::CentralEntry& entry, std::uint64_t dataOffset);
  ~EntryStream();
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;

  // Opens the reader and reads the entry's header; false with why set.
  bool Open(std::string& why);

  archive* reader() const { return reader_; }
  archive_entry* header() const { return header_; }

 private:
  static la_ssize_t Read(archive* reader, void* self, const void** block);
  la_ssize_t Next(const void** block);

  const zipseg::ReadAt& read_;
  std::uint64_t dataOffset_;
  std::uint64_t dataBytes_;
  std::vector<std::uint8_t> localHeader_;
  std::vector<std::uint8_t> block_;
  std::uint64_t dataRead_ = 0;
  int phase_ = 0;  // 0: the local header, 1: the data, 2: the end record, 3: the end
  archive* reader_ = nullptr;
  archive_entry* header_ = nullptr;
};

}  // namespace qel::pkunzip
