#include "pack/lib/record_writer.h"

#include <array>
#include <fstream>
#include <system_error>
#include <vector>

namespace qel {
namespace {

// Data is streamed through this much memory, whatever the size of a file.
constexpr std::size_t kStreamChunkBytes = 1 << 20;

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

std::string LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
  }
  return bytes;
}

void WriteBytes(std::ostream& out, std::string_view bytes) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A level that DOS reads as the parent directory: ".." with any trailing
// spaces, which DOS ignores in a name.
bool IsParentLevel(std::string_view level) {
  while (!level.empty() && level.back() == ' ') level.remove_suffix(1);
  return level == "..";
}

bool HasParentLevel(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    if (IsParentLevel(path.substr(start, end == std::string_view::npos ? end : end - start))) {
      return true;
    }
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// A file being written under a temporary name beside its final one; it takes
// the final name only when Commit is reached, so a failed run leaves no
// half-written file and does not touch an older one.
class PartialFile {
 public:
  explicit PartialFile(const std::filesystem::path& finalPath)
      : finalPath_(finalPath), partialPath_(finalPath.string() + ".partial") {}
  ~PartialFile() {
    if (!committed_) {
      std::error_code ignored;
      std::filesystem::remove(partialPath_, ignored);
    }
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::filesystem::path& path() const { return partialPath_; }

  void Commit() {
    std::error_code error;
    std::filesystem::rename(partialPath_, finalPath_, error);
    if (error) {
      throw PackError("cannot put " + finalPath_.string() + " in place (" + error.message() +
                      "): check that its directory is writable");
    }
    committed_ = true;
  }

 private:
  std::filesystem::path finalPath_;
  std::filesystem::path partialPath_;
  bool committed_ = false;
};

void CheckWritten(std::ostream& out, const std::filesystem::path& path) {
  out.flush();
  if (!out) {
    throw PackError("cannot write " + path.string() +
                    ": check that the disk has room and the directory is writable");
  }
}

void WriteRecords(std::ostream& out, std::span<const RecordFile> records) {
  for (const RecordFile& record : records) {
    WriteRecordFromFile(out, record.name, record.dataFile);
  }
}

}  // namespace

std::string RecordNameProblem(std::string_view name) {
  const std::string shown = Quoted(name);
  if (name.empty()) return "a record name is empty: give every record the name of its file";
  if (name.size() > kRecordNameWidth) {
    return "the record name " + shown + " is " + std::to_string(name.size()) +
           " bytes long, more than the 120 a name field holds: use a shorter name or fewer "
           "directory levels";
  }
  for (const char c : name) {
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
  std::string header(name);
  header.resize(kRecordNameWidth, ' ');
  header += LittleEndian32(static_cast<std::uint32_t>(length));
  return header;
}

// RecordHeader runs first and throws for a bad name or too much data before the data are copied.
std::string BuildRecord(std::string_view name, std::string_view data) {
  return RecordHeader(name, data.size()) + std::string(data);
}

void WriteRecordFromFile(std::ostream& out, std::string_view name,
                         const std::filesystem::path& dataFile) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(dataFile, error);
  if (error) {
    throw PackError("cannot read " + dataFile.string() + " for record " + Quoted(name) + " (" +
                    error.message() + "): check the file's name");
  }
  std::ifstream in(dataFile, std::ios::binary);
  if (!in) {
    throw PackError("cannot open " + dataFile.string() + " for record " + Quoted(name) +
                    ": check that it is readable");
  }
  WriteBytes(out, RecordHeader(name, size));

  std::vector<char> chunk(kStreamChunkBytes);
  std::uintmax_t left = size;
  while (left > 0 && out) {
    const auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, chunk.size()));
    in.read(chunk.data(), want);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    out.write(chunk.data(), got);
    left -= static_cast<std::uintmax_t>(got);
  }
  if (!out) {
    throw PackError("cannot write record " + Quoted(name) +
                    ": check that the disk has room and the output is writable");
  }
  // The length is already written: a file that changed size meanwhile would
  // leave a record whose length lies about its data.
  if (left > 0) {
    throw PackError(dataFile.string() + " became shorter while it was being packed: pack again "
                    "when nothing else writes it");
  }
}

void WriteEndMarker(std::ostream& out) { WriteBytes(out, std::string(kEndMarkerBytes, '\0')); }

void WriteRecordContainer(const std::filesystem::path& container,
                          std::span<const RecordFile> records, bool withEndMarker) {
  PartialFile partial(container);
  {
    std::ofstream out(partial.path(), std::ios::binary | std::ios::trunc);
    if (!out) {
      throw PackError("cannot create " + container.string() +
                      ": check that its directory exists and is writable");
    }
    WriteRecords(out, records);
    if (withEndMarker) WriteEndMarker(out);
    CheckWritten(out, container);
  }
  partial.Commit();
}

std::uint32_t AppendPayload(const std::filesystem::path& executable,
                            std::span<const RecordFile> records,
                            const std::filesystem::path& output) {
  std::error_code error;
  if (std::filesystem::equivalent(executable, output, error)) {
    throw PackError("the output " + output.string() +
                    " is the executable itself: name a different output file");
  }
  const std::uintmax_t programSize = std::filesystem::file_size(executable, error);
  if (error) {
    throw PackError("cannot read the executable " + executable.string() + " (" +
                    error.message() + "): check its name");
  }
  if (programSize > kLargestPayloadStart) {
    throw PackError("the executable " + executable.string() +
                    " is larger than 2,147,483,647 bytes, beyond where a payload can start");
  }

  PartialFile partial(output);
  if (!std::filesystem::copy_file(executable, partial.path(),
                                  std::filesystem::copy_options::overwrite_existing, error) ||
      error) {
    throw PackError("cannot copy " + executable.string() + " to " + output.string() + " (" +
                    error.message() + "): check the disk and the directory");
  }
  // The output must start like the executable does: as an executable.
  std::filesystem::permissions(partial.path(), std::filesystem::status(executable).permissions(),
                               error);
  {
    std::ofstream out(partial.path(), std::ios::binary | std::ios::app);
    if (!out) {
      throw PackError("cannot write " + output.string() + ": check that the directory is writable");
    }
    WriteRecords(out, records);
    WriteEndMarker(out);
    WriteBytes(out, LittleEndian32(static_cast<std::uint32_t>(programSize)));
    CheckWritten(out, output);
  }
  partial.Commit();
  return static_cast<std::uint32_t>(programSize);
}

}  // namespace qel
