// Reads of the archive through a window of 64 KiB: the local header of an
// entry and the data of a small one come with one read, and so do the
// headers and data of the small entries that follow it. A read larger than
// the window goes to the file directly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

class ArchiveWindow {
 public:
  explicit ArchiveWindow(int fd) : fd_(fd) {}

  // Fills into with the bytes at offset; false when the file does not hold them.
  bool Read(std::uint64_t offset, std::span<std::uint8_t> into);
  zipseg::ReadAt Reader() {
    return [this](std::uint64_t offset, std::span<std::uint8_t> into) { return Read(offset, into); };
  }

 private:
  int fd_;
  std::vector<std::uint8_t> window_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace qel::pkunzip
