#include "payload/payload_records.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/path_helpers.h"
#include "core/dos_text.h"
#include "core/format.h"
#include "core/installer_extent.h"
#include "platform/dos_files/files.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// The copy buffer: one for the whole run; record data pass through nothing else.
std::array<std::uint8_t, kCopyBlockBytes> copyBuffer;

// What stopped the last extraction, for after the end of a failed upgrade:
// the failure's own words, which name the file and what to do.
std::string lastFailure;

// A record the installer will not write: a name that reaches outside the
// target directory, or a length outside the format. It ends the extraction
// like any other failure, before anything is created for the record.
struct RecordRefused {
  std::string why;
};

std::uint32_t ReadNumber(int file) {
  std::array<std::uint8_t, 4> bytes{};
  ReadBytes(file, bytes);
  return ReadLittleEndian32(bytes);
}

// Where the payload of the open file ends: its length, or for a signed
// Windows installer the end in front of what signing appended.
std::int64_t PayloadEnd(int file) {
  const std::int64_t length = FileLength(file);
  const auto read = [file](std::uint64_t at, std::span<std::uint8_t> out) {
    SetPosition(file, static_cast<std::int64_t>(at));
    ReadBytes(file, out);
    return true;
  };
  return static_cast<std::int64_t>(FindInstallerExtent(read, static_cast<std::uint64_t>(length)).contentEnd);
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
void CopyRecordData(int source, int output, std::int64_t length, std::int64_t sourceLength,
                    std::span<std::uint8_t> buffer) {
  // Data that lie wholly inside the source come out the same whichever way
  // they are cut: the host copies them in one go, which for a small file is
  // one write instead of one for its whole blocks and one for the rest. The
  // source's length as taken for this record will do: a source that became
  // shorter since copies short, and the rules below take over.
  if (length > 0 && sourceLength - FilePosition(source) >= length) {
    const std::int64_t copied = CopyBetweenFiles(source, output, length);
    if (copied == length) return;
    // The source became shorter meanwhile: what it still holds was copied,
    // the rest follows the rules below.
    length -= copied;
  }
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
// madeDir is the directory the record before was written into: records come
// sorted by name, so most share it, and it is not made again.
bool ExtractOneRecord(int source, std::int64_t sourceLength, std::string_view targetDir,
                      std::span<std::uint8_t> buffer, std::string& madeDir) {
  std::array<std::uint8_t, kRecordNameBytes> field{};
  ReadBytes(source, field);
  const RecordNameField name = ReadRecordNameField(field);
  if (name.endMarker) return false;

  if (!IsNameInsideTarget(name.name)) {
    throw RecordRefused{"a record names a file outside the product directory (" + Cp437ToUtf8(name.name) + ")"};
  }
  const std::int64_t length = ReadNumber(source);
  if (length > kLargestRecordLength) {
    throw RecordRefused{"the record of " + Cp437ToUtf8(name.name) + " declares " + std::to_string(length) +
                        " bytes, more than a record may hold"};
  }

  // The directory levels are made below the target, where the file goes.
  std::string directory = std::string(targetDir) + SplitPath(name.field).dirPart;
  if (directory != madeDir) {
    if (MakeDirs(directory) == 0) {
      madeDir = std::move(directory);
    } else {
      madeDir.clear();
    }
  }

  const int output = FreeFileNumber();
  OpenReplacement(std::string(targetDir) + name.name, output);
  CopyRecordData(source, output, length, sourceLength, buffer);
  CommitReplacement(output);
  return true;
}

// Every record from the source's position on, until the end marker or the
// end of the source; 0, or -1 for a full disk and -2 for any other failure,
// after which every open file is closed.
int ExtractRecordsFrom(int source, std::string_view targetDir) {
  try {
    // The size is taken again for every record: the source may be growing.
    std::string madeDir;
    for (std::int64_t length = FileLength(source); FilePosition(source) < length; length = FileLength(source)) {
      if (!ExtractOneRecord(source, length, targetDir, copyBuffer, madeDir)) break;
    }
    return 0;
  } catch (const RuntimeError& error) {
    CloseAllFiles();
    lastFailure = error.detail();
    return error.number() == kDiskFull ? -1 : -2;
  } catch (const RecordRefused& refused) {
    CloseAllFiles();
    lastFailure = refused.why;
    return -2;
  }
}

}  // namespace

int OpenPayload(std::string_view exeName) {
  const int stream = FreeFileNumber();
  OpenFile(exeName, FileMode::kBinaryReadOnly, stream);
  // A signed Windows installer ends in its certificate table: the payload
  // ends in front of it. A file shorter than 4 bytes stops at the first
  // position, as it always did.
  const std::int64_t fileSize = FileLength(stream);
  SetPosition(stream, fileSize - 4);
  const std::int64_t payloadEnd = PayloadEnd(stream);
  SetPosition(stream, payloadEnd - 4);
  const auto payloadStart = static_cast<std::int32_t>(ReadNumber(stream));

  // Without the end marker in front of the payload start the file carries no
  // payload and its last bytes mean nothing: the stream is left at the file's
  // end (behind a certificate table too) so that nothing is written. A start inside the trailer would take trailer
  // bytes for a name. A negative start is the bad position it is.
  bool hasPayload = false;
  if (payloadEnd >= static_cast<std::int64_t>(kPayloadTrailerBytes)) {
    SetPosition(stream, payloadEnd - static_cast<std::int64_t>(kPayloadTrailerBytes));
    std::array<std::uint8_t, kPayloadTrailerBytes> trailer{};
    ReadBytes(stream, trailer);
    hasPayload = ReadPayloadTrailer(trailer).has_value() &&
                 payloadStart <= payloadEnd - static_cast<std::int64_t>(kPayloadTrailerBytes);
  }
  SetPosition(stream, hasPayload ? payloadStart : fileSize);
  return stream;
}

int ExtractRecords(std::string_view sourceName, std::string_view targetDir) {
  lastFailure.clear();
  if (FileExists(sourceName) == 0) {
    lastFailure = Cp437ToUtf8(sourceName) + " is not there";
    return -1;
  }
  int source = 0;
  try {
    source = FreeFileNumber();
    OpenFile(sourceName, FileMode::kBinaryReadOnly, source);
  } catch (const RuntimeError& error) {
    CloseAllFiles();
    lastFailure = error.detail();
    return error.number() == kDiskFull ? -1 : -2;
  }
  const int result = ExtractRecordsFrom(source, targetDir);
  if (result == 0) CloseFile(source);
  return result;
}

const std::string& LastExtractionFailure() { return lastFailure; }

void ExtractPayload(std::string_view exeName, std::string_view targetDir) {
  lastFailure.clear();
  const int stream = OpenPayload(exeName);
  ExtractRecordsFrom(stream, targetDir);
  // A failed extraction has closed every file already; closing again does nothing.
  CloseFile(stream);
}

}  // namespace qel
