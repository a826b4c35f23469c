#include "files/path_helpers.h"

#include "platform/dos_files/files.h"
#include "platform/errors/run_time_error.h"

namespace qel {

int FileExists(std::string_view fileName) {
  // Every failure of the open, whatever its number, means "cannot be read":
  // the trap stays inside, so the caller's own failures are not caught here.
  try {
    const int number = FreeFileNumber();
    OpenFile(fileName, FileMode::kBinaryReadOnly, number);
    CloseFile(number);
    return 1;
  } catch (const RuntimeError&) {
    return 0;
  }
}

SplitPathResult SplitPath(std::string_view fullPath) {
  const std::size_t lastSeparator = fullPath.rfind('\\');
  if (lastSeparator == std::string_view::npos) {
    return {".\\", std::string(fullPath)};
  }
  return {std::string(fullPath.substr(0, lastSeparator + 1)),
          std::string(fullPath.substr(lastSeparator + 1))};
}

int MakeDirs(std::string_view dirPath) {
  while (!dirPath.empty() && dirPath.back() == '\\') dirPath.remove_suffix(1);

  // Each level is made in turn, from the outermost; a level that exists (or
  // cannot be reached) is passed over so that the deeper ones are still tried.
  // An existing directory is looked at before it is made: making it would
  // fail the same way, through an error raised and trapped for every level.
  std::size_t searchFrom = 0;
  while (true) {
    const std::size_t separator = dirPath.find('\\', searchFrom);
    const std::string_view level = dirPath.substr(0, separator);
    try {
      if (!DirectoryExists(level)) MakeDirectory(level);
    } catch (const RuntimeError& error) {
      if (error.number() != kPathFileAccess && error.number() != kPathNotFound) return -1;
    }
    if (separator == std::string_view::npos) return 0;
    searchFrom = separator + 1;
  }
}

}  // namespace qel
