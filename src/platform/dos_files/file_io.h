// Reading and writing the open DOS files by number: text lines, binary
// blocks, positions and lengths, and copies between two open files.
// Failures are RuntimeErrors with their DOS BASIC error numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qel {

// Text files.
std::string ReadLine(int number);  // up to CR LF, CR or LF; 1Ah ends the file; at the end: 62
bool AtEndOfFile(int number);      // at the end or at 1Ah
void WriteText(int number, std::string_view text);
void WriteLineEnd(int number);  // CR LF

// Binary files. Positions count from 0. A read past the end zero-fills the
// rest and is no failure; the position still advances by the whole count.
void ReadBytes(int number, std::span<std::uint8_t> into);
void WriteBytes(int number, std::span<const std::uint8_t> bytes);  // short write: 61
void SetPosition(int number, std::int64_t position);               // negative: 63
// ReadBytes without the file's buffer, which stays as it was: for small
// reads far apart (a walk over record headers), where filling the buffer
// would read what the walk skips.
void ReadBytesPastBuffer(int number, std::span<std::uint8_t> into);
std::int64_t FilePosition(int number);
std::int64_t FileLength(int number);

// Copies count bytes from the position of one open binary file to the
// position of another in the host's fastest way: between the page caches
// where the host allows it and the offsets lie alike within a page, else
// through one chunk of memory. Returns the bytes copied (fewer when the source
// ends early, 0 when the host cannot copy between the two files); both
// positions advance by that much.
std::int64_t CopyBetweenFiles(int from, int to, std::int64_t count);

// With host copies switched off CopyBetweenFiles copies nothing and returns 0,
// so that callers take their own buffered path (benchmarks compare the two).
// A setting of the current machine.
void SetHostCopyEnabled(bool enabled);

}  // namespace qel
