/*
 * Carries a directory tree through memory: ReadInstallation walks it into a list of entries, and
 * WriteInstallation makes the entries again below another folder. The list holds the contents
 * themselves, so the source need not be reachable while the copy is written. Its order carries
 * meaning: the walk puts a folder before what it holds, and the writer relies on that forwards, to
 * make folders first, and backwards, to set their modes last.
 */
#include "pack/dry_run/installation_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "pack/pack_error.h"
#include "pack/shown_name.h"

namespace qel::pack {

namespace fs = std::filesystem;

std::vector<InstallationEntry> ReadInstallation(const fs::path& dir, std::uint64_t maxBytes) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) {
    throw PackError("--installation " + QuotedName(dir.string()) + " is no folder: name the QEL 6.2 directory to copy");
  }
  std::vector<InstallationEntry> entries;
  std::uint64_t bytes = 0;
  fs::recursive_directory_iterator walk(dir, fs::directory_options::none, error);
  const auto refuse = [&dir](const fs::path& path, int number) {
    throw PackError("the installation " + QuotedName(dir.string()) + " cannot be read at " +
                    QuotedName(path.string()) + " (" + std::strerror(number) +
                    "): run the dry run as a user who may read all of it");
  };
  // A folder that can be seen but not listed is refused here; without this check the loop would
  // not run and the installation would pass for an empty one.
  if (error) refuse(dir, error.value());
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) refuse(dir, error.value());
    const fs::path path = walk->path();
    struct stat info {};
    // lstat describes a link itself, so a link is recorded as a link and what it points to is not
    // copied in its place.
    if (lstat(path.c_str(), &info) != 0) refuse(path, errno);
    InstallationEntry entry{path.lexically_relative(dir).generic_string(), InstallationEntry::Kind::kFile,
                            static_cast<mode_t>(info.st_mode & 07777), {}};
    if (S_ISDIR(info.st_mode)) {
      entry.kind = InstallationEntry::Kind::kFolder;
    } else if (S_ISLNK(info.st_mode)) {
      entry.kind = InstallationEntry::Kind::kLink;
      entry.bytes = fs::read_symlink(path, error).string();
      if (error) refuse(path, error.value());
    } else if (S_ISFIFO(info.st_mode)) {
      entry.kind = InstallationEntry::Kind::kPipe;
    } else if (S_ISREG(info.st_mode)) {
      // The size is added before the file is read, so one that breaks the bound is refused before
      // its contents take up memory. A total of exactly maxBytes still passes.
      bytes += static_cast<std::uint64_t>(info.st_size);
      if (bytes > maxBytes) {
        throw PackError("the installation " + QuotedName(dir.string()) + " holds more than " +
                        std::to_string(maxBytes >> 20) + " MiB: copy only the folders the plus edition writes into");
      }
      std::ifstream in(path, std::ios::binary);
      entry.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!in.eof() && in.fail()) refuse(path, errno);
    } else {
      continue;  // sockets and devices stay behind
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void WriteInstallation(std::span<const InstallationEntry> entries, const fs::path& into) {
  const auto failed = [](const fs::path& path) {
    throw PackError("the copy of the installation cannot be written at " + QuotedName(path.string()) + " (" +
                    std::strerror(errno) + "): the dry run's room may be too small");
  };
  for (const InstallationEntry& entry : entries) {
    const fs::path path = into / entry.path;
    switch (entry.kind) {
      case InstallationEntry::Kind::kFolder:
        // A folder that the target already has is taken as it is. The mode 0700 lets this user
        // write inside even where the entry's own mode is, say, 0500.
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) failed(path);
        break;
      case InstallationEntry::Kind::kLink:
        if (symlink(entry.bytes.c_str(), path.c_str()) != 0) failed(path);
        break;
      case InstallationEntry::Kind::kPipe:
        if (mkfifo(path.c_str(), entry.mode) != 0) failed(path);
        break;
      case InstallationEntry::Kind::kFile: {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << entry.bytes;
        if (!out) failed(path);
        out.close();
        // Set after the contents, since the mode may forbid writing (0444), and by chmod, since
        // the umask would cut bits from a mode given at creation.
        if (chmod(path.c_str(), entry.mode) != 0) failed(path);
        break;
      }
    }
  }
  // Folders last, deepest first: a read-only folder is written into before.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->kind == InstallationEntry::Kind::kFolder && chmod((into / entry->path).c_str(), entry->mode) != 0) {
      failed(into / entry->path);
    }
  }
}

// Link targets count along with file contents; folders and pipes add nothing, because
// ReadInstallation leaves their bytes empty.
std::uint64_t InstallationBytes(std::span<const InstallationEntry> entries) {
  std::uint64_t bytes = 0;
  for (const InstallationEntry& entry : entries) bytes += entry.bytes.size();
  return bytes;
}

}  // namespace qel::pack
