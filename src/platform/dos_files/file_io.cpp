// Reading and writing open files: text lines, binary blocks, positions,
// through the per-file buffer of file_table.h, the same on every host.
#include "platform/dos_files/file_io.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_files/dos_file_rules.h"
#include "platform/dos_files/file_table.h"
#include "platform/dos_files/host_files.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// The null device reads as empty and takes every write.
std::size_t ReadFromHost(FileSlot& slot, std::uint8_t* into, std::size_t count, std::int64_t offset) {
  return slot.nullDevice ? 0 : HostReadAt(slot, into, count, offset);
}

void WriteToHost(FileSlot& slot, const std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
  if (slot.nullDevice) return;
  ++CurrentFileTable().hostWrites;
  HostWriteAt(slot, bytes, count, offset);
}

void EnsureBuffer(FileSlot& slot) {
  if (slot.buffer.size() != kFileBufferBytes) slot.buffer.resize(kFileBufferBytes);
}

void FlushPending(FileSlot& slot) {
  if (slot.bufferPending == 0) return;
  // Forgotten before the write, so that a failed write is reported once and
  // not again at the close.
  const std::size_t count = slot.bufferPending;
  slot.bufferPending = 0;
  WriteToHost(slot, slot.buffer.data(), count, slot.bufferStart);
}

// Copies the bytes at offset into `into`; returns how many exist (the rest of
// `into` lies past the end of the file and is left alone).
std::size_t ReadAt(FileSlot& slot, std::span<std::uint8_t> into, std::int64_t offset) {
  FlushPending(slot);
  std::size_t done = 0;
  while (done < into.size()) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::size_t remaining = into.size() - done;
    const std::int64_t bufferEnd = slot.bufferStart + static_cast<std::int64_t>(slot.bufferFilled);
    if (slot.bufferFilled > 0 && at >= slot.bufferStart && at < bufferEnd) {
      const auto from = static_cast<std::size_t>(at - slot.bufferStart);
      const std::size_t count = std::min(remaining, slot.bufferFilled - from);
      std::memcpy(into.data() + done, slot.buffer.data() + from, count);
      done += count;
      continue;
    }
    if (remaining >= kFileBufferBytes) {  // a large read needs no copy through the buffer
      done += ReadFromHost(slot, into.data() + done, remaining, at);
      break;
    }
    EnsureBuffer(slot);
    slot.bufferFilled = 0;
    slot.bufferStart = at;
    slot.bufferFilled = ReadFromHost(slot, slot.buffer.data(), kFileBufferBytes, at);
    if (slot.bufferFilled == 0) break;
  }
  return done;
}

void WriteAt(FileSlot& slot, std::span<const std::uint8_t> bytes, std::int64_t offset) {
  if (bytes.empty()) return;
  slot.bufferFilled = 0;  // what was read ahead may be overwritten now
  const bool continues = offset == slot.bufferStart + static_cast<std::int64_t>(slot.bufferPending);
  if (slot.bufferPending > 0 && !continues) FlushPending(slot);
  // The buffer is filled to the brim before it is written, so that a stream
  // of small writes (667-byte blocks) reaches the operating system as whole,
  // aligned buffers rather than odd-sized writes at odd offsets.
  while (!bytes.empty()) {
    if (slot.bufferPending == 0 && bytes.size() >= kFileBufferBytes) {
      WriteToHost(slot, bytes.data(), bytes.size(), offset);
      return;
    }
    EnsureBuffer(slot);
    if (slot.bufferPending == 0) slot.bufferStart = offset;
    const std::size_t take = std::min(kFileBufferBytes - slot.bufferPending, bytes.size());
    std::memcpy(slot.buffer.data() + slot.bufferPending, bytes.data(), take);
    slot.bufferPending += take;
    bytes = bytes.subspan(take);
    offset += static_cast<std::int64_t>(take);
    if (slot.bufferPending == kFileBufferBytes) FlushPending(slot);
  }
}

// The byte at the position, or -1 at the end of the file.
int PeekByte(FileSlot& slot) {
  std::uint8_t byte = 0;
  return ReadAt(slot, std::span(&byte, 1), slot.position) == 1 ? byte : -1;
}

std::int64_t LengthOf(FileSlot& slot) {
  FlushPending(slot);
  return slot.nullDevice ? 0 : HostLength(slot);
}

[[noreturn]] void RaiseWrongMode(int number, std::string_view operation, ErrorSite site) {
  RaiseError(kBadFileMode, site,
             "file number " + std::to_string(number) + " is not open in a mode that allows " +
                 std::string(operation));
}

[[noreturn]] void RaiseNotPermitted(int number, std::string_view operation, ErrorSite site) {
  RaiseError(kPathFileAccess, site,
             "file number " + std::to_string(number) + " was opened without permission to " +
                 std::string(operation) + "; make the file writable or open it for reading only");
}

FileSlot& BinarySlot(int number, bool forWriting) {
  FileSlot& slot = OpenSlot(number);
  if (!IsBinary(slot.mode)) {
    RaiseWrongMode(number, forWriting ? "binary writes" : "binary reads", ErrorSite::kBinaryWrongMode);
  }
  if (forWriting ? !slot.canWrite : !slot.canRead) {
    RaiseNotPermitted(number, forWriting ? "write" : "read", ErrorSite::kBinaryNotPermitted);
  }
  return slot;
}

FileSlot& TextOutputSlot(int number) {
  FileSlot& slot = OpenSlot(number);
  if (!IsTextOutput(slot.mode)) RaiseWrongMode(number, "text writes", ErrorSite::kTextWriteWrongMode);
  return slot;
}

}  // namespace

// The chunk goes to the host directly, so that a small output file never
// takes a buffer of its own; the source's buffer serves what it holds already.
std::int64_t CopyThroughChunk(FileSlot& source, FileSlot& target, std::int64_t count) {
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(count, kFileBufferBytes)));
  std::int64_t copied = 0;
  while (copied < count) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - copied, kFileBufferBytes));
    const std::size_t got = ReadAt(source, std::span(chunk.data(), want), source.position);
    if (got == 0) break;
    WriteToHost(target, chunk.data(), got, target.position);
    source.position += static_cast<std::int64_t>(got);
    target.position += static_cast<std::int64_t>(got);
    copied += static_cast<std::int64_t>(got);
  }
  return copied;
}

void FlushSlot(FileSlot& slot) {
  slot.bufferFilled = 0;
  FlushPending(slot);
}

std::string ReadLine(int number) {
  FileSlot& slot = OpenSlot(number);
  if (slot.mode != FileMode::kInput) RaiseWrongMode(number, "line reads", ErrorSite::kLineReadWrongMode);
  if (EndsText(PeekByte(slot))) {
    RaiseError(kInputPastEnd, ErrorSite::kLineReadPastEnd,
               "read past the end of " + slot.hostPath + "; the file is shorter than expected");
  }
  return TakeTextLine([&slot] { return PeekByte(slot); }, slot.position);
}

bool AtEndOfFile(int number) {
  FileSlot& slot = OpenSlot(number);
  if (slot.mode == FileMode::kInput) {
    return EndsText(PeekByte(slot));
  }
  if (IsBinary(slot.mode)) return slot.position >= LengthOf(slot);
  RaiseWrongMode(number, "an end-of-file test", ErrorSite::kEndOfFileWrongMode);
}

void WriteText(int number, std::string_view text) {
  FileSlot& slot = TextOutputSlot(number);
  WriteAt(slot, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), slot.position);
  slot.position += static_cast<std::int64_t>(text.size());
}

void WriteLineEnd(int number) { WriteText(number, "\r\n"); }

void ReadBytes(int number, std::span<std::uint8_t> into) {
  FileSlot& slot = BinarySlot(number, false);
  const std::size_t got = ReadAt(slot, into, slot.position);
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), std::uint8_t{0});
  slot.position += static_cast<std::int64_t>(into.size());
}

void ReadBytesPastBuffer(int number, std::span<std::uint8_t> into) {
  FileSlot& slot = BinarySlot(number, false);
  FlushPending(slot);
  std::size_t got = 0;
  while (got < into.size()) {
    const std::size_t more =
        ReadFromHost(slot, into.data() + got, into.size() - got, slot.position + static_cast<std::int64_t>(got));
    if (more == 0) break;
    got += more;
  }
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), std::uint8_t{0});
  slot.position += static_cast<std::int64_t>(into.size());
}

void WriteBytes(int number, std::span<const std::uint8_t> bytes) {
  FileSlot& slot = BinarySlot(number, true);
  WriteAt(slot, bytes, slot.position);
  slot.position += static_cast<std::int64_t>(bytes.size());
}

void SetPosition(int number, std::int64_t position) {
  FileSlot& slot = OpenSlot(number);
  if (position < 0) {
    RaiseError(kBadPosition, ErrorSite::kNegativePosition, "file position " + std::to_string(position) + " is before the first byte");
  }
  FlushPending(slot);  // a failed write shows here rather than at some later read
  slot.position = position;
}

std::int64_t FilePosition(int number) { return OpenSlot(number).position; }

std::int64_t FileLength(int number) { return LengthOf(OpenSlot(number)); }

void SetHostCopyEnabled(bool enabled) { CurrentFileTable().hostCopyEnabled = enabled; }

std::int64_t CopyBetweenFiles(int from, int to, std::int64_t count) {
  FileSlot& source = BinarySlot(from, false);
  FileSlot& target = BinarySlot(to, true);
  if (count < 0) RaiseError(kIllegalFunctionCall, ErrorSite::kNegativeCopy, "a copy of " + std::to_string(count) + " bytes");
  if (count == 0 || !CurrentFileTable().hostCopyEnabled || source.nullDevice || target.nullDevice) return 0;
  // The host copies between the files themselves, so what waits in the
  // buffers must be there first, and what the target read ahead is stale after.
  FlushPending(source);
  FlushSlot(target);
  return HostCopyBetween(source, target, count);
}

}  // namespace qel
