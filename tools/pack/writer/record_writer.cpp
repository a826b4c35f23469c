/*
 * Writes the records of a payload, each a header followed by its data, into a container file or
 * behind a copy of an executable. The functions that make a whole file open a temporary output,
 * hand its descriptor down to the streaming functions and commit last, so an exception on the way
 * skips the commit. Both ways of making a record, from memory and from a file, get their header
 * from one function that checks name and length. Writing goes on from the descriptor's current
 * position, so the order of the calls is the layout of the file.
 */
#include "pack/writer/record_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "pack/shown_name.h"
#include "pack/writer/output_file.h"
#include "core/posix/unique_fd.h"
#include "core/posix/write_all.h"

namespace qel {
namespace {

// Data is streamed through this much memory, whatever the size of a file.
constexpr std::size_t kStreamChunkBytes = 1 << 20;

// A record name in a message: its bytes are code page 437, shown as the
// layout reader shows them.
std::string Quoted(std::string_view text) { return "\"" + pack::ShownName(text, pack::BeyondAscii::kEscaped) + "\""; }

void WriteOrThrow(int out, std::span<const std::uint8_t> bytes, std::string_view what) {
  if (const int error = posix::WriteAll(out, bytes); error != 0) {
    throw PackError("cannot write " + std::string(what) + " (" + std::strerror(error) +
                    "): check that the disk has room and the output is writable");
  }
}

// Copies count bytes of `in` to `out`; returns how many the input had.
std::uint64_t CopyBytes(int in, int out, std::uint64_t count, std::string_view what) {
  // A small file gets a buffer of just its own size. With a count of 0 the buffer is empty, but
  // then the loop below does not run either.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(count, kStreamChunkBytes)));
  std::uint64_t copied = 0;
  while (copied < count) {
    // Never asks for more than is left, so a file that grew after its size was taken adds no bytes
    // beyond `count`.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, chunk.size()));
    const ssize_t got = read(in, chunk.data(), want);
    // A signal interrupted the read before any data came, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw PackError("cannot read the data of " + std::string(what) + " (" + std::strerror(errno) +
                      "): check that the file is readable");
    }
    // The input ended early. This is not an error here: the callers compare the returned count
    // with the size they expected and word their own message.
    if (got == 0) break;
    WriteOrThrow(out, std::span(chunk.data(), static_cast<std::size_t>(got)), what);
    copied += static_cast<std::uint64_t>(got);
  }
  return copied;
}

void WriteRecords(int out, std::span<const RecordFile> records, const RecordWritten& written = {}) {
  for (const RecordFile& record : records) {
    // The path is built from the plain string for this call only, so just one exists at a time
    // however many records there are.
    const std::uint64_t bytes = WriteRecordFromFile(out, record.name, record.dataFile);
    // An empty std::function throws when called, and the callback is optional.
    if (written) written(bytes);
  }
}

}  // namespace

// The checks run in a fixed order: emptiness comes first because later ones read the last
// character. Length, control characters and the trailing character are judged on the whole name,
// leading backslashes included, since that is what the name field stores; the others look at the
// path behind those backslashes.
std::string RecordNameProblem(std::string_view name) {
  const std::string shown = Quoted(name);
  if (name.empty()) return "a record name is empty: give every record the name of its file";
  if (name.size() > kRecordNameBytes) {
    return "the record name " + shown + " is " + std::to_string(name.size()) +
           " bytes long, more than the 120 a name field holds: use a shorter name or fewer "
           "directory levels";
  }
  for (const char c : name) {
    // Without the cast, a code page 437 byte from 128 up would be negative where char is signed,
    // and `ü` (129, read as -127) would pass for a control character.
    if (static_cast<unsigned char>(c) < 32) {
      return "the record name " + shown + " holds a control character (code " +
             std::to_string(static_cast<unsigned char>(c)) + "): rename the file";
    }
  }
  // The installer ignores leading `\`; what follows is relative to its target.
  std::string_view path = name;
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (path.empty() || path.find_first_not_of(' ') == std::string_view::npos) {
    return "the record name " + shown + " names no file: give the file's name after the `\\`";
  }
  if (path.find('/') != std::string_view::npos) {
    return "the record name " + shown +
           " holds `/`, which does not separate directories in a record name: use `\\`";
  }
  // As leading backslashes are already gone, `\C:\X` is caught just like `C:\X`.
  if (path.size() >= 2 && path[1] == ':') {
    return "the record name " + shown +
           " starts with a drive: give the path relative to the installation directory";
  }
  if (HasParentLevel(path)) {
    return "the record name " + shown +
           " has a `..` level, which reaches outside the installation directory: give the path "
           "from the installation directory down";
  }
  if (name.back() == ' ') {
    return "the record name " + shown +
           " ends with a space, which the space padding of the name field would lose: remove it";
  }
  if (name.back() == '\\') {
    return "the record name " + shown + " ends with `\\` and so names a directory: add the file's name";
  }
  return {};
}

std::string RecordHeader(std::string_view name, std::uint64_t length) {
  if (const std::string problem = RecordNameProblem(name); !problem.empty()) {
    throw PackError(problem);
  }
  if (length > kLargestRecordLength) {
    throw PackError("the data of record " + Quoted(name) + " is " + std::to_string(length) +
                    " bytes long, more than the 2,147,483,647 a record holds: split the file");
  }
  // The length check above makes the narrowing to 32 bits lossless.
  const auto header = RecordHeaderBytes(name, static_cast<std::uint32_t>(length));
  return std::string(header.begin(), header.end());
}

std::string BuildRecord(std::string_view name, std::string_view data) {
  return RecordHeader(name, data.size()) + std::string(data);
}

std::uint64_t WriteRecordFromFile(int out, std::string_view name, const std::filesystem::path& dataFile) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. The size is then taken from the open
  // descriptor, so it belongs to the very file that is read, even if the name is replaced
  // meanwhile.
  const posix::UniqueFd in(open(dataFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!in.valid() || fstat(in.get(), &info) != 0) {
    throw PackError("cannot read " + dataFile.string() + " for record " + Quoted(name) + " (" +
                    std::strerror(errno) + "): check the file's name and that it is readable");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Built before anything is written, so a bad name or an oversized file throws without leaving
  // part of this record in the output.
  const std::string header = RecordHeader(name, size);
  const std::string what = "record " + Quoted(name);
  WriteOrThrow(out, std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()), what);
  // The length is already written: a file that changed size meanwhile would
  // leave a record whose length lies about its data.
  if (CopyBytes(in.get(), out, size, what) < size) {
    throw PackError(dataFile.string() + " became shorter while it was being packed: pack again "
                    "when nothing else writes it");
  }
  return size;
}

void WriteRecordContainer(const std::filesystem::path& container,
                          std::span<const RecordFile> records, bool withEndMarker,
                          const RecordWritten& written) {
  pack::OutputFile out(container);
  WriteRecords(out.fd(), records, written);
  constexpr std::array<std::uint8_t, kEndMarkerBytes> kEndMarker{};
  // The marker is all zero bytes and must follow the last record; it goes to the same descriptor
  // as the records, so it lands right behind them.
  if (withEndMarker) out.Write(kEndMarker);
  out.Commit();
}

void CheckOutputIsNotTheExecutable(const std::filesystem::path& executable,
                                   const std::filesystem::path& output) {
  std::error_code error;
  // Compares the files, not the spelling of their paths, so a symbolic or hard link to the
  // executable is found too. An output that does not exist yet sets the error code and gives
  // false, which is the normal case and is therefore ignored.
  if (std::filesystem::equivalent(executable, output, error)) {
    throw PackError("the output " + output.string() +
                    " is the executable itself: name a different output file");
  }
}

// The returned start is the size of the executable, so it is the true offset of the first record
// only if `out` is empty and at position 0. For a program of 100,000 bytes and one record of 50
// data bytes, the 124-byte header starts at 100,000, the data at 100,124 and the trailer at
// 100,174.
std::uint32_t WriteInstaller(int out, const std::filesystem::path& executable,
                             std::span<const RecordFile> records) {
  const posix::UniqueFd program(open(executable.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!program.valid() || fstat(program.get(), &info) != 0) {
    throw PackError("cannot read the executable " + executable.string() + " (" + std::strerror(errno) +
                    "): check its name");
  }
  const auto programSize = static_cast<std::uint64_t>(info.st_size);
  // The start is stored and returned as 32 bits, so this limit has to be checked before the casts
  // below.
  if (programSize > kLargestPayloadStart) {
    throw PackError("the executable " + executable.string() +
                    " is larger than 2,147,483,647 bytes, beyond where a payload can start");
  }

  if (CopyBytes(program.get(), out, programSize, executable.string()) < programSize) {
    throw PackError(executable.string() + " became shorter while it was being copied: try again");
  }
  WriteRecords(out, records);
  WriteOrThrow(out, PayloadTrailerBytes(static_cast<std::uint32_t>(programSize)), "the payload trailer");
  return static_cast<std::uint32_t>(programSize);
}

std::uint32_t AppendPayload(const std::filesystem::path& executable,
                            std::span<const RecordFile> records,
                            const std::filesystem::path& output) {
  // Comes before the output is opened, so a refused call creates no temporary.
  CheckOutputIsNotTheExecutable(executable, output);
  struct stat info {};
  if (stat(executable.c_str(), &info) != 0) {
    throw PackError("cannot read the executable " + executable.string() + " (" + std::strerror(errno) +
                    "): check its name");
  }
  // The output must start like the executable does: as an executable.
  pack::OutputFile out(output, info.st_mode & 0777);
  const std::uint32_t payloadStart = WriteInstaller(out.fd(), executable, records);
  out.Commit();
  return payloadStart;
}

}  // namespace qel
