// What the file services of every host share about DOS files: the kinds of
// the modes, and text as DOS reads it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_files/file_mode.h"

namespace qel {

// Ctrl+Z: where a DOS text ends, whatever follows it in the file.
inline constexpr int kEndOfFileMark = 0x1A;

inline bool IsBinary(FileMode mode) { return mode == FileMode::kBinary || mode == FileMode::kBinaryReadOnly; }
inline bool IsTextOutput(FileMode mode) { return mode == FileMode::kOutput || mode == FileMode::kAppend; }

// A byte as a text read peeks at it (-1 past the end of the file) that ends the text.
inline bool EndsText(int byte) { return byte < 0 || byte == kEndOfFileMark; }

// The text line at position, which it passes, line end included: DOS editors
// end a line with CR LF, Unix editors with LF, old Macintosh ones with CR,
// and each of the three ends it. peek() gives the byte at position as it
// stands (-1 past the end of the file).
template <typename Peek>
std::string TakeTextLine(Peek&& peek, std::int64_t& position) {
  std::string line;
  for (int byte = peek(); !EndsText(byte); byte = peek()) {
    ++position;
    if (byte == '\n') break;
    if (byte == '\r') {
      if (peek() == '\n') ++position;
      break;
    }
    line += static_cast<char>(byte);
  }
  return line;
}

}  // namespace qel
