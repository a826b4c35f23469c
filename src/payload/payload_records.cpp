#include "payload/payload_records.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/path_helpers.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/run_time_error.h"

namespace qel {
namespace {

constexpr std::int64_t kTrailerBytes = 8;
constexpr std::int64_t kFirstInvalidLength = 2147483648;

// A record the installer will not write: a name that reaches outside the
// target directory, or a length outside the format. It ends the extraction
// like any other failure, before anything is created for the record.
struct RecordRefused {};

std::uint32_t ReadLittleEndian32(int file) {
  std::array<std::uint8_t, 4> bytes{};
  ReadBytes(file, bytes);
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// ".." with trailing spaces is still the parent directory to DOS.
bool IsParentLevel(std::string_view level) {
  while (!level.empty() && level.back() == ' ') level.remove_suffix(1);
  return level == "..";
}

// The name has its leading `\` and trailing spaces removed. Only names that
// stay inside the target directory are written.
bool IsNameInsideTarget(std::string_view name) {
  if (name.empty()) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  for (const char c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 32) return false;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('\\', start);
    if (IsParentLevel(name.substr(start, end == std::string_view::npos ? end : end - start))) {
      return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string WithoutTrailingSpaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// Copies count bytes from the source's position to the output. The host copies
// what it can; whatever it did not (it cannot, or the source ended) passes
// through the copy buffer, whose reads zero-fill past the end, one block at a
// time. Afterwards the source position has advanced by count.
void CopyWholeBlocks(int source, int output, std::int64_t count, std::span<std::uint8_t> buffer) {
  if (count == 0) return;
  std::int64_t left = count - CopyBetweenFiles(source, output, count);
  while (left > 0) {
    const auto block = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyBlockBytes));
    ReadBytes(source, buffer.first(block));
    WriteBytes(output, buffer.first(block));
    left -= static_cast<std::int64_t>(block);
  }
}

// The data of one record: the whole blocks, then the rest, for which a full
// block is read (it may run into the next record) and only the rest written;
// then the source is set back to the end of the record's data, if the source
// reaches that far.
void CopyRecordData(int source, int output, std::int64_t length, std::span<std::uint8_t> buffer) {
  const std::int64_t wholeBytes = (length / kCopyBlockBytes) * kCopyBlockBytes;
  const std::int64_t rest = length - wholeBytes;
  CopyWholeBlocks(source, output, wholeBytes, buffer);
  if (rest == 0) return;

  const std::int64_t restStart = FilePosition(source);
  const std::int64_t hostCopied = CopyBetweenFiles(source, output, rest);
  if (hostCopied < rest) {
    ReadBytes(source, buffer);
    WriteBytes(output, buffer.first(static_cast<std::size_t>(rest - hostCopied)));
  }
  if (FileLength(source) > restStart + rest) SetPosition(source, restStart + rest);
}

// Writes the record at the source's position. False at the end marker.
bool ExtractOneRecord(int source, std::string_view targetDir, std::span<std::uint8_t> buffer) {
  std::array<std::uint8_t, kRecordNameBytes> field{};
  ReadBytes(source, field);
  std::string name(field.begin(), field.end());
  const std::size_t firstKept = name.find_first_not_of('\\');
  name.erase(0, firstKept == std::string::npos ? name.size() : firstKept);
  name.resize(kRecordNameBytes, ' ');
  if (name[0] == '\0') return false;

  const std::string fileName = WithoutTrailingSpaces(name);
  if (!IsNameInsideTarget(fileName)) throw RecordRefused{};
  const std::int64_t length = ReadLittleEndian32(source);
  if (length >= kFirstInvalidLength) throw RecordRefused{};

  // The directory levels are made below the target, where the file goes.
  MakeDirs(std::string(targetDir) + SplitPath(name).dirPart);

  const int output = FreeFileNumber();
  OpenReplacement(std::string(targetDir) + fileName, output);
  CopyRecordData(source, output, length, buffer);
  CommitReplacement(output);
  CloseFile(output);  // the commit has closed it already unless the layer keeps it open
  return true;
}

// Empties the open-payload slot however the extraction ends.
struct PayloadSlotScope {
  explicit PayloadSlotScope(int stream) { CurrentMachine().openPayloadSlot = stream; }
  ~PayloadSlotScope() { CurrentMachine().openPayloadSlot = 0; }
  PayloadSlotScope(const PayloadSlotScope&) = delete;
  PayloadSlotScope& operator=(const PayloadSlotScope&) = delete;
};

}  // namespace

int OpenPayload(std::string_view exeName) {
  const int stream = FreeFileNumber();
  OpenFile(exeName, FileMode::kBinaryReadOnly, stream);
  const std::int64_t fileSize = FileLength(stream);
  SetPosition(stream, fileSize - 4);
  const auto payloadStart = static_cast<std::int32_t>(ReadLittleEndian32(stream));

  // Without the end marker in front of the payload start the file carries no
  // payload and its last bytes mean nothing: the stream is left at the end so
  // that nothing is written. A start inside the trailer would take trailer
  // bytes for a name. A negative start is the bad position it is.
  bool hasPayload = false;
  if (fileSize >= kTrailerBytes) {
    SetPosition(stream, fileSize - kTrailerBytes);
    hasPayload = ReadLittleEndian32(stream) == 0 && payloadStart <= fileSize - kTrailerBytes;
  }
  SetPosition(stream, hasPayload ? payloadStart : fileSize);
  return stream;
}

int ExtractRecords(std::string_view sourceName, std::string_view targetDir) {
  Machine& machine = CurrentMachine();
  int source = machine.openPayloadSlot;
  const bool openedHere = source == 0;
  if (openedHere && FileExists(sourceName) == 0) return -1;

  try {
    if (openedHere) {
      source = FreeFileNumber();
      OpenFile(sourceName, FileMode::kBinaryReadOnly, source);
    }
    std::span<std::uint8_t> buffer(machine.copyBuffer.data(), kCopyBlockBytes);
    // The size is taken again for every record: the source may be growing.
    while (FilePosition(source) < FileLength(source)) {
      if (!ExtractOneRecord(source, targetDir, buffer)) break;
    }
    if (openedHere) CloseFile(source);
    return 0;
  } catch (const RuntimeError& error) {
    CloseAllFiles();
    return error.number() == kDiskFull ? -1 : -2;
  } catch (const RecordRefused&) {
    CloseAllFiles();
    return -2;
  }
}

void ExtractPayload(std::string_view exeName, std::string_view targetDir) {
  const int stream = OpenPayload(exeName);
  {
    PayloadSlotScope slot(stream);
    ExtractRecords("", targetDir);
  }
  // A failed extraction has closed every file already; closing again does nothing.
  CloseFile(stream);
}

}  // namespace qel
