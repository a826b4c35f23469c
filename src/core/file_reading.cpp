/*
 * Fills a buffer from a file offset by repeating short reads until it is full or one fails.
 */
#include "core/file_reading.h"

namespace qel {

bool ReadWholeAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
  while (!into.empty()) {
    const ReadAtResult got = ReadFileAt(fd, into, offset);
    if (got.failed || got.count == 0) return false;
    into = into.subspan(got.count);
    offset += got.count;
  }
  return true;
}

}  // namespace qel
