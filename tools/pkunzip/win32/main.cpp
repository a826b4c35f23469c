// pkunzip.exe for Windows: the ZIP extractor of a Windows installer's payload.
// It reads the archive through its central directory with the kit's own ZIP
// code, as the Linux extractor does (the whole directory before anything is
// written, each local header against its central one), and unpacks stored
// and deflated entries with zlib, the segmented ones on several threads;
// every other method and every encrypted entry is refused by name. The
// command line, the messages and the exit status are those of the Linux
// extractor.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/dos_text.h"
#include "core/identity_mark.h"
#include "pkunzip/win32/entry_data.h"
#include "pkunzip/entry_name.h"
#include "pkunzip/win32/windows_io.h"
#include "pkunzip/win32/windows_names.h"
#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {
namespace {

// Read by the packer from this file's bytes, so that only this extractor
// goes into a Windows installer's payload.
[[gnu::used]] constexpr IdentityMarkBytes kExtractorIdentity =
    MakeIdentityMark({kIdentityFormatVersion, ProgramKind::kWindowsExtractor, 0});

constexpr int kAllWritten = 0;
constexpr int kNotAllWritten = 1;
constexpr int kBadCommandLine = 2;
// As Info-ZIP's unzip for an archive it cannot read as one.
constexpr int kArchiveUnreadable = 3;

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
    "Entries are read through the archive's central directory, and an entry\n"
    "whose local header disagrees with it is refused. An archive whose central\n"
    "directory cannot be found or is damaged is refused whole.\n"
    "\n"
    "Exit status: 0 when every entry was written whole, 1 when any entry was\n"
    "not written or the target directory does not exist, 2 for a wrong command\n"
    "line, 3 when the archive cannot be read as a ZIP archive.\n";

class Extractor {
 public:
  Extractor(HANDLE archive, const zipseg::ReadAt& read, const zipseg::CentralDirectoryPlace& place,
            std::wstring target, bool overwrite)
      : archive_(archive), read_(read), place_(place), target_(std::move(target)), overwrite_(overwrite) {}

  // Writes one entry; false (with the entry named on standard error) when it was not written.
  bool Extract(const zipseg::CentralEntry& entry) {
    const std::string name = (entry.flags & zipseg::kUtf8NameFlag) != 0 ? entry.name : Cp437ToUtf8(entry.name);
    const bool isDirectory = !name.empty() && (name.back() == '/' || name.back() == '\\');
    const EntryPath path = SplitEntryName(name);
    if (!path.refusal.empty()) return Problem(name, path.refusal, kHintUnsafe);
    for (const std::string& level : path.levels) {
      if (const std::string why = WindowsNameRefusal(level); !why.empty()) return Problem(name, why, kHintUnsafe);
    }
    if ((entry.flags & (zipseg::kEncryptedFlag | zipseg::kStrongEncryptionFlag)) != 0) {
      return Problem(name, "it is encrypted, which this extractor does not decipher", kHintMethod);
    }
    if (!isDirectory && entry.method != zipseg::kStoredMethod && entry.method != zipseg::kDeflateMethod) {
      return Problem(name, "it is packed with method " + std::to_string(entry.method) +
                               ", which this extractor does not unpack (only stored and deflated)",
                     kHintMethod);
    }
    std::optional<std::uint64_t> dataOffset;
    if (!isDirectory) {
      std::string why;
      dataOffset = zipseg::CheckLocalHeader(read_, place_, entry, why);
      if (!dataOffset) return Problem(name, why, kHintDamaged);
    }
    std::wstring directory = target_;
    const std::size_t parents = isDirectory ? path.levels.size() : path.levels.size() - 1;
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
    if (isDirectory) return true;
    const std::wstring file = directory + Wide(path.levels.back());
    const DWORD existing = GetFileAttributesW(file.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
      if ((existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return Problem(name, "a directory or link stands at its name", kHintUnsafe);
      }
      if (!overwrite_) return Problem(name, "a file of the name exists and is kept", kHintKept);
    }
    return WriteFileOf(entry, *dataOffset, name, directory, file);
  }

 private:
  bool Problem(const std::string& name, const std::string& why, const char* hint) const {
    std::fprintf(stderr, "pkunzip: \"%s\" not extracted: %s; %s.\n", PrintableName(name).c_str(), why.c_str(), hint);
    return false;
  }

  // The data under a temporary name beside the file, moved into place whole.
  bool WriteFileOf(const zipseg::CentralEntry& entry, std::uint64_t dataOffset, const std::string& name,
                   const std::wstring& directory, const std::wstring& file) {
    static unsigned counter = 0;
    const std::wstring temporary =
        directory + L".pkunzip-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    Handle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!out.valid()) return Problem(name, "it cannot be written: " + WindowsMessage(GetLastError()), kHintDisk);
    const EntryData data = WriteEntryData(archive_, entry, dataOffset, out.get());
    if (!data.written) {
      out.Close();
      DeleteFileW(temporary.c_str());
      return Problem(name, data.why, data.diskFailed ? kHintDisk : kHintDamaged);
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

  HANDLE archive_;
  const zipseg::ReadAt& read_;
  const zipseg::CentralDirectoryPlace& place_;
  std::wstring target_;
  bool overwrite_;
};

int ArchiveCannotBeRead(const std::string& archive, const std::string& why, const char* hint) {
  std::fprintf(stderr, "pkunzip: the archive \"%s\" cannot be read: %s; %s.\n", PrintableName(archive).c_str(),
               why.c_str(), hint);
  return kArchiveUnreadable;
}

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
  if (!archive.valid() || !GetFileSizeEx(archive.get(), &size)) {
    std::fprintf(stderr, "pkunzip: the archive \"%s\" cannot be opened: %s; check its name.\n",
                 PrintableName(archiveName).c_str(), WindowsMessage(GetLastError()).c_str());
    return kArchiveUnreadable;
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
  const HANDLE file = archive.get();
  const zipseg::ReadAt read = [file](std::uint64_t offset, std::span<std::uint8_t> into) {
    return ReadAt(file, offset, into);
  };
  std::string why;
  const std::optional<zipseg::CentralDirectoryPlace> place =
      zipseg::LocateCentralDirectory(read, static_cast<std::uint64_t>(size.QuadPart), why);
  if (!place) {
    return ArchiveCannotBeRead(archiveName, why, "make sure it is a whole ZIP archive, or get a fresh copy of it");
  }
  // The whole directory is read once before anything is written: a damaged
  // one describes no entry reliably.
  {
    zipseg::CentralDirectoryReader check(read, *place);
    zipseg::CentralEntry entry;
    while (check.Next(entry)) {
    }
    if (!check.problem().empty()) {
      return ArchiveCannotBeRead(
          archiveName, "its central directory is damaged (" + check.problem() + "), so nothing was unpacked",
          kHintDamaged);
    }
  }
  Extractor extractor(file, read, *place, target, overwrite);
  zipseg::CentralDirectoryReader directory(read, *place);
  zipseg::CentralEntry entry;
  int entries = 0;
  int notWritten = 0;
  while (directory.Next(entry)) {
    ++entries;
    if (!extractor.Extract(entry)) ++notWritten;
  }
  const bool cutShort = !directory.problem().empty();
  if (cutShort) {
    std::fprintf(stderr, "pkunzip: the archive \"%s\" cannot be read beyond entry %d: %s; %s.\n",
                 PrintableName(archiveName).c_str(), entries, directory.problem().c_str(), kHintDamaged);
  }
  if (notWritten > 0) {
    std::fprintf(stderr, "pkunzip: %d of %d entries were not written (see above).\n", notWritten, entries);
  }
  if (cutShort) return kArchiveUnreadable;
  return notWritten > 0 ? kNotAllWritten : kAllWritten;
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
