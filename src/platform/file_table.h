// The table of open files behind the file numbers (internal to the platform).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qel {

struct FileSlot {
  int descriptor = -1;
  FileMode mode = FileMode::kInput;
  bool canRead = false;
  bool canWrite = false;
  bool nullDevice = false;
  std::int64_t position = 0;  // the program's position (where the next read or write happens)
  // Replacement files: written under temporaryPath, renamed to finalPath on commit.
  std::string temporaryPath;
  std::string finalPath;
  // Buffering of reads and writes to the operating system.
  std::vector<std::uint8_t> buffer;
  std::int64_t bufferStart = 0;  // file offset of buffer[0]
  std::size_t bufferFilled = 0;  // valid bytes in buffer (read buffer)
  std::size_t dirtyEnd = 0;      // bytes of buffer still to be written
  bool lastWasWrite = false;
};

inline constexpr int kMaxFileNumber = 255;

struct OpenFileTable {
  std::array<std::unique_ptr<FileSlot>, kMaxFileNumber + 1> slots;  // slot 0 unused
};

}  // namespace qel
