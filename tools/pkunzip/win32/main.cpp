// pkunzip.exe for Windows: the ZIP extractor of a Windows installer's payload.
// It reads the archive through its central directory with the kit's own ZIP
// code and unpacks stored and deflated entries with zlib; every other method
// and every encrypted entry is refused by name. The command line, the
// messages and the exit status are those of the Linux extractor.
#include <windows.h>
#include <shellapi.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/dos_text.h"
#include "core/identity_mark.h"
#include "entry_name.h"
#include "zip_directory.h"
#include "windows_names.h"

namespace qel::pkunzip {
namespace {

// Read by the packer from this file's bytes, so that only this extractor
// goes into a Windows installer's payload.
[[gnu::used]] constexpr IdentityMarkBytes kExtractorIdentity =
    MakeIdentityMark({kIdentityFormatVersion, ProgramKind::kWindowsExtractor, 0});

constexpr int kAllWritten = 0;
constexpr int kNotAllWritten = 1;
constexpr int kBadCommandLine = 2;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;

constexpr const char* kHintDamaged = "the archive is damaged: get a fresh copy of it";
constexpr const char* kHintUnsafe = "the archive may be hostile: do not use it";
constexpr const char* kHintKept = "run with -o to replace it";
constexpr const char* kHintDisk = "check the free space and the permissions of the target directory";
constexpr const char* kHintMethod = "pack the archive with the methods stored or deflated only";

constexpr const char* kUsage =
    "Usage: pkunzip [-o] ARCHIVE [DIRECTORY]\n"
    "\n"
    "Unpacks the ZIP archive ARCHIVE into the current directory, or into\n"
    "DIRECTORY, which must exist. Sub-directories are made as needed.\n"
    "\n"
    "  -o         replace existing files without asking; without it an existing\n"
    "             file is kept and named on standard error\n"
    "  --help     show this text\n"
    "\n"
    "Stored and deflated entries are unpacked; entries of other methods and\n"
    "encrypted ones are refused. Every file is written under a temporary name\n"
    "and put in place only when it is complete and its CRC matches. Entries that\n"
    "would land outside the target directory (\"..\", absolute paths, drive\n"
    "letters, paths through links) and names Windows would change or take as a\n"
    "device are refused.\n"
    "\n"
    "Exit status: 0 when every entry was written whole, 1 when any entry was\n"
    "not written or the archive could not be read, 2 for a wrong command line.\n";

std::wstring Wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE h) : value(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  void Close() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    value = INVALID_HANDLE_VALUE;
  }
  bool valid() const { return value != INVALID_HANDLE_VALUE; }
};

bool ReadAt(HANDLE file, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(into.size() - done, 1 << 20));
    if (!ReadFile(file, into.data() + done, want, &got, &at) || got == 0) return false;
    done += got;
  }
  return true;
}

bool WriteAll(HANDLE file, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    DWORD wrote = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 20));
    if (!WriteFile(file, bytes, want, &wrote, nullptr) || wrote == 0) return false;
    bytes += wrote;
    count -= wrote;
  }
  return true;
}

std::string WindowsMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Utf8(std::wstring(text, length)) : "Windows error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

class Extractor {
 public:
  Extractor(HANDLE archive, std::uint64_t archiveBytes, std::wstring target, bool overwrite)
      : archive_(archive), archiveBytes_(archiveBytes), target_(std::move(target)), overwrite_(overwrite) {}

  ZipDirectory Directory() const { return ReadZipDirectory(Reader(), archiveBytes_); }

  // Writes one entry; false (with the entry named on standard error) when it was not written.
  bool Extract(const ZipEntry& entry) {
    const std::string name = (entry.flags & kFlagUtf8Name) != 0 ? entry.name : Cp437ToUtf8(entry.name);
    const EntryPath path = SplitEntryName(name);
    if (!path.refusal.empty()) return Problem(name, path.refusal, kHintUnsafe);
    for (const std::string& level : path.levels) {
      if (const std::string why = WindowsNameRefusal(level); !why.empty()) return Problem(name, why, kHintUnsafe);
    }
    if ((entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) {
      return Problem(name, "it is encrypted, which this extractor does not decipher", kHintMethod);
    }
    if (!entry.directory && entry.method != kMethodStored && entry.method != kMethodDeflated) {
      return Problem(name, "it is packed with method " + std::to_string(entry.method) +
                               ", which this extractor does not unpack (only stored and deflated)",
                     kHintMethod);
    }
    std::wstring directory = target_;
    const std::size_t parents = entry.directory ? path.levels.size() : path.levels.size() - 1;
    for (std::size_t i = 0; i < parents; ++i) {
      directory += Wide(path.levels[i]) + L"\\";
      const DWORD attributes = GetFileAttributesW(directory.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryW(directory.c_str(), nullptr)) {
          return Problem(name, "its directory cannot be made: " + WindowsMessage(GetLastError()), kHintDisk);
        }
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Problem(name, "its path leads through a link", kHintUnsafe);
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Problem(name, "a file stands where its directory should be", kHintDisk);
      }
    }
    if (entry.directory) return true;
    const std::wstring file = directory + Wide(path.levels.back());
    const DWORD existing = GetFileAttributesW(file.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
      if ((existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return Problem(name, "a directory or link stands at its name", kHintUnsafe);
      }
      if (!overwrite_) return Problem(name, "a file of the name exists and is kept", kHintKept);
    }
    return WriteFileOf(entry, name, directory, file);
  }

 private:
  ReadArchiveAt Reader() const {
    return [this](std::uint64_t offset, std::span<std::uint8_t> into) { return ReadAt(archive_, offset, into); };
  }

  bool Problem(const std::string& name, const std::string& why, const char* hint) const {
    std::fprintf(stderr, "pkunzip: \"%s\" not extracted: %s; %s.\n", PrintableName(name).c_str(), why.c_str(), hint);
    return false;
  }

  // The data under a temporary name beside the file, moved into place whole.
  bool WriteFileOf(const ZipEntry& entry, const std::string& name, const std::wstring& directory,
                   const std::wstring& file) {
    const std::optional<std::uint64_t> start = EntryDataStart(Reader(), archiveBytes_, entry);
    if (!start) return Problem(name, "its local header is damaged", kHintDamaged);
    static unsigned counter = 0;
    const std::wstring temporary =
        directory + L".pkunzip-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    Handle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!out.valid()) return Problem(name, "it cannot be written: " + WindowsMessage(GetLastError()), kHintDisk);
    std::string why;
    const char* hint = kHintDamaged;
    if (!Unpack(entry, *start, out.value, why, hint)) {
      out.Close();
      DeleteFileW(temporary.c_str());
      return Problem(name, why, hint);
    }
    out.Close();
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD error = GetLastError();
      DeleteFileW(temporary.c_str());
      return Problem(name, "it cannot take its name: " + WindowsMessage(error), kHintDisk);
    }
    std::printf("  Extracting: %s\n", PrintableName(name).c_str());
    return true;
  }

  bool Unpack(const ZipEntry& entry, std::uint64_t start, HANDLE out, std::string& why, const char*& hint) {
    constexpr std::size_t kChunk = 256 * 1024;
    std::vector<std::uint8_t> in(kChunk);
    std::vector<std::uint8_t> unpacked(kChunk);
    z_stream stream{};
    const bool deflated = entry.method == kMethodDeflated;
    if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      why = "zlib cannot start";
      return false;
    }
    struct End {
      z_stream* stream;
      bool active;
      ~End() {
        if (active) inflateEnd(stream);
      }
    } end{&stream, deflated};
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    bool finished = !deflated && entry.compressedBytes == 0;
    while (!finished) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entry.compressedBytes - read));
      if (want == 0) break;
      if (!ReadAt(archive_, start + read, std::span(in.data(), want))) {
        why = "its data cannot be read";
        return false;
      }
      read += want;
      if (!deflated) {
        crc = crc32(crc, in.data(), static_cast<uInt>(want));
        if (!WriteAll(out, in.data(), want)) {
          why = "it cannot be written: " + WindowsMessage(GetLastError());
          hint = kHintDisk;
          return false;
        }
        written += want;
        finished = read == entry.compressedBytes;
        continue;
      }
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(want);
      while (stream.avail_in > 0 && !finished) {
        stream.next_out = unpacked.data();
        stream.avail_out = static_cast<uInt>(unpacked.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
          why = "its deflated data are damaged";
          return false;
        }
        const std::size_t produced = unpacked.size() - stream.avail_out;
        crc = crc32(crc, unpacked.data(), static_cast<uInt>(produced));
        if (!WriteAll(out, unpacked.data(), produced)) {
          why = "it cannot be written: " + WindowsMessage(GetLastError());
          hint = kHintDisk;
          return false;
        }
        written += produced;
        finished = status == Z_STREAM_END;
      }
    }
    if (!finished) {
      why = "its data are cut short";
      return false;
    }
    if (written != entry.uncompressedBytes || crc != entry.crc) {
      why = "its data do not match their CRC or length";
      return false;
    }
    return true;
  }

  HANDLE archive_;
  std::uint64_t archiveBytes_;
  std::wstring target_;
  bool overwrite_;
};

int BadCommandLine(const std::string& what) {
  std::fprintf(stderr, "pkunzip: %s.\nRun \"pkunzip --help\" for the usage.\n", what.c_str());
  return kBadCommandLine;
}

int Run(const std::vector<std::string>& arguments) {
  bool overwrite = false;
  bool optionsEnded = false;
  std::vector<std::string> positional;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && (argument == "--help" || argument == "-h" || argument == "-?")) {
      std::fputs(kUsage, stdout);
      return kAllWritten;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (argument == "-o" || argument == "-O")) {
      overwrite = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return BadCommandLine("unknown option \"" + argument + "\"");
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.empty()) return BadCommandLine("no archive named");
  if (positional.size() > 2) return BadCommandLine("too many arguments: only ARCHIVE and DIRECTORY are taken");
  const std::string& archiveName = positional[0];
  Handle archive(CreateFileW(Wide(archiveName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!archive.valid() || !GetFileSizeEx(archive.value, &size)) {
    std::fprintf(stderr, "pkunzip: the archive \"%s\" cannot be opened: %s; check its name.\n",
                 PrintableName(archiveName).c_str(), WindowsMessage(GetLastError()).c_str());
    return kNotAllWritten;
  }
  std::wstring target;
  if (positional.size() == 2) {
    target = Wide(positional[1]);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      std::fprintf(stderr, "pkunzip: the directory \"%s\" does not exist; make it first.\n",
                   PrintableName(positional[1]).c_str());
      return kNotAllWritten;
    }
    if (target.back() != L'\\' && target.back() != L'/') target += L'\\';
  }
  Extractor extractor(archive.value, static_cast<std::uint64_t>(size.QuadPart), target, overwrite);
  const ZipDirectory directory = extractor.Directory();
  if (!directory.problem.empty()) {
    std::fprintf(stderr, "pkunzip: the archive \"%s\" cannot be read: %s; %s.\n", PrintableName(archiveName).c_str(),
                 directory.problem.c_str(), kHintDamaged);
    return kNotAllWritten;
  }
  int notWritten = 0;
  for (const ZipEntry& entry : directory.entries) {
    if (!extractor.Extract(entry)) ++notWritten;
  }
  if (notWritten > 0) {
    std::fprintf(stderr, "pkunzip: %d of %zu entries were not written (see above).\n", notWritten,
                 directory.entries.size());
    return kNotAllWritten;
  }
  return kAllWritten;
}

}  // namespace
}  // namespace qel::pkunzip

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(qel::pkunzip::Utf8(words[i]));
  LocalFree(words);
  return qel::pkunzip::Run(arguments);
}
