#include "platform/dos_files/posix/known_directories.h"

#include <sys/stat.h>

#include <optional>

#include "platform/dos_files/posix/directory_watch.h"
#include "core/dos_text.h"
#include "platform/dos_files/posix/known_directories_state.h"

namespace qel {
namespace {

// Enough for any product's tree; past it, the directories are learnt again.
constexpr std::size_t kMostKnownDirectories = 4096;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The current directory, where every relative host path starts.
std::optional<struct stat> CurrentDirectory() {
  struct stat info {};
  if (stat(".", &info) != 0) return std::nullopt;
  return info;
}

std::string Joined(const std::string& hostDirectory, std::string_view dosPart) {
  const std::string entry = Cp437ToUtf8(dosPart);
  return hostDirectory.empty() ? entry : hostDirectory + "/" + entry;
}

}  // namespace

const KnownDirectory* FindKnownDirectory(std::string_view dosDirectory) {
  KnownDirectories& known = CurrentKnownDirectories();
  if (known.byDosDirectory.empty()) return nullptr;
  const auto found = known.byDosDirectory.find(std::string(dosDirectory));
  if (found == known.byDosDirectory.end()) return nullptr;
  const std::optional<struct stat> current = CurrentDirectory();
  if (!current || current->st_dev != known.currentDevice || current->st_ino != known.currentInode ||
      DirectoryWatchGeneration() != found->second.generation) {
    known.byDosDirectory.clear();
    known.ownerByHostDirectory.clear();
    return nullptr;
  }
  return &found->second;
}

void NoteKnownDirectory(std::string_view dosDirectory) {
  if (dosDirectory.empty() || IsSeparator(dosDirectory.front()) || !IsSeparator(dosDirectory.back())) return;
  KnownDirectories& known = CurrentKnownDirectories();
  const std::string key(dosDirectory);
  if (known.byDosDirectory.contains(key)) return;

  // Every directory that holds a level is watched, or nothing is known.
  std::string host;
  std::size_t start = 0;
  while (start < dosDirectory.size()) {
    std::size_t end = start;
    while (end < dosDirectory.size() && !IsSeparator(dosDirectory[end])) ++end;
    const std::string_view level = dosDirectory.substr(start, end - start);
    start = end + 1;
    if (level.empty()) continue;
    if (level == "..") return;  // leads out of the directories that are watched
    if (level != "." && WatchOfDirectory(host.empty() ? "." : host) < 0) return;
    host = Joined(host, level);
  }
  if (host.empty()) return;
  // The levels are still there under their exact names: the directory's own
  // watch finds it, with nothing removed or renamed meanwhile.
  const std::uint64_t generation = DirectoryWatchGeneration();
  const int watch = WatchOfDirectory(host);
  if (watch < 0 || DirectoryWatchGeneration() != generation) return;
  const std::optional<struct stat> current = CurrentDirectory();
  if (!current) return;
  if (known.byDosDirectory.size() >= kMostKnownDirectories || current->st_dev != known.currentDevice ||
      current->st_ino != known.currentInode) {
    known.byDosDirectory.clear();
    known.ownerByHostDirectory.clear();
    known.currentDevice = current->st_dev;
    known.currentInode = current->st_ino;
  }
  known.byDosDirectory.emplace(key, KnownDirectory{host, watch, generation});
}

}  // namespace qel
