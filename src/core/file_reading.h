// Reading an installer file at given offsets, on any host: POSIX pread, or
// on Windows a read at an offset through the file's handle, so that several
// threads read one open file without sharing a file position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qel {

struct ReadAtResult {
  std::size_t count = 0;  // bytes read; 0 at the file's end
  bool failed = false;    // the host refused the read
  std::string problem;    // the host's words for a failed read
};

// Up to into.size() bytes of fd from offset on.
ReadAtResult ReadFileAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset);

// All of into from offset on; false when the file ends first or a read fails.
bool ReadWholeAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset);

struct OpenedForReading {
  int fd = -1;
  std::uint64_t size = 0;
  bool regular = false;
};

// The file at the UTF-8 path opened to be read; nothing when it cannot be
// opened or its size cannot be told. The caller closes fd (CloseReadFile).
std::optional<OpenedForReading> OpenFileForReading(const std::string& path);
void CloseReadFile(int fd);

// The file will be read from start to end: the host may read ahead further.
void AdviseSequentialReading(int fd, std::uint64_t size);

}  // namespace qel
