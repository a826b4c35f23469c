// Directories watched through inotify, their entries kept as hashes of
// lower-cased code page 437 names.
#include "platform/dos_files/posix/directory_watch.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

#include "core/dos_text.h"
#include "platform/dos_files/posix/directory_watch_state.h"
#include "core/posix/atomic_file.h"

namespace qel {
namespace {

// At most this many names are kept over all directories (a few MiB), and at
// most this many directories are watched; beyond that a directory is read
// each time, as without the watch.
constexpr std::size_t kNameBudget = std::size_t{1} << 17;
constexpr std::size_t kMaxDirectories = 256;

constexpr std::uint32_t kReportedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::uint64_t NameKey(std::string_view dosName) { return std::hash<std::string>{}(ToLowerDos(dosName)); }

// Entries whose names have no code page 437 form cannot be named by the
// program; they are left out, as the look-up leaves them out.
std::optional<std::uint64_t> EntryKey(std::string_view hostName) {
  std::string dosName;
  if (hostName == "." || hostName == ".." || !Utf8ToCp437(hostName, dosName)) return std::nullopt;
  return NameKey(dosName);
}

void CountEntry(DirectoryWatches& watches, WatchedDirectory& directory, std::string_view hostName, bool added) {
  const std::optional<std::uint64_t> entryKey = EntryKey(hostName);
  if (!entryKey) return;
  const std::uint64_t key = *entryKey;
  if (added) {
    ++directory.names[key];
    ++directory.count;
    ++watches.names;
    return;
  }
  const auto found = directory.names.find(key);
  if (found == directory.names.end()) return;
  if (--found->second == 0) directory.names.erase(found);
  --directory.count;
  --watches.names;
}

WatchedDirectory* FindWatch(DirectoryWatches& watches, int watch) {
  if (watch < 0) return nullptr;
  for (WatchedDirectory& directory : watches.directories) {
    if (directory.watch == watch) return &directory;
  }
  return nullptr;
}

void Forget(DirectoryWatches& watches, std::vector<WatchedDirectory>::iterator directory) {
  ++watches.generation;
  if (directory->watch >= 0) {
    inotify_rm_watch(watches.instance.fd(), directory->watch);  // fails harmlessly when the host has ended it already
  } else {
    --watches.listed;
  }
  watches.names -= directory->count;
  watches.directories.erase(directory);
}

void StopWatching(DirectoryWatches& watches, int watch) {
  for (auto it = watches.directories.begin(); it != watches.directories.end(); ++it) {
    if (it->watch == watch && watch >= 0) return Forget(watches, it);
  }
}

void StopAll(DirectoryWatches& watches) {
  while (!watches.directories.empty()) Forget(watches, watches.directories.end() - 1);
}

// An entry that a DOS name can name went away or was renamed: a directory
// on the way to a file may have been among them. Dot names are no DOS names
// (the temporaries of replacements among them).
bool RemovesDosEntry(std::uint32_t mask, std::string_view entry) {
  return (mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && !entry.starts_with('.');
}

// Applies every change the host has reported since the last call.
void TakeReports(DirectoryWatches& watches) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(watches.instance.fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // nothing more for now
    // A read that left room for the largest report took all there were.
    const bool drained = static_cast<std::size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer;
    for (const char* at = buffer; at < buffer + got;) {
      inotify_event event;
      std::memcpy(&event, at, sizeof event);
      const char* name = at + sizeof event;
      at += sizeof event + event.len;
      if (event.mask & IN_Q_OVERFLOW) {  // reports were lost: nothing learnt can be trusted
        StopAll(watches);
        continue;
      }
      WatchedDirectory* directory = FindWatch(watches, event.wd);
      if (directory == nullptr) continue;
      // A directory gone, moved or changing while its entries were read is forgotten.
      if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) || !directory->settled) {
        StopWatching(watches, event.wd);
        continue;
      }
      const std::string_view entry(name, strnlen(name, event.len));
      if (RemovesDosEntry(event.mask, entry)) ++watches.generation;
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) CountEntry(watches, *directory, entry, true);
      if (event.mask & (IN_DELETE | IN_MOVED_FROM)) CountEntry(watches, *directory, entry, false);
      // A directory that grew past the budget is read each time again.
      if (watches.names > kNameBudget) StopWatching(watches, event.wd);
    }
    if (drained) return;
  }
}

WatchedDirectory* FindDirectory(DirectoryWatches& watches, const struct stat& info) {
  for (WatchedDirectory& directory : watches.directories) {
    if (directory.device == info.st_dev && directory.inode == info.st_ino) return &directory;
  }
  return nullptr;
}

// Watches the directory and reads its entries; nullptr where it cannot be
// watched exactly. The watch comes first, so that no change can fall between
// the reading and the watching.
WatchedDirectory* StartWatching(DirectoryWatches& watches, const std::string& path, const struct stat& info) {
  if (!IsLocalFileSystem(path)) return nullptr;
  if (watches.directories.size() >= kMaxDirectories) Forget(watches, watches.directories.begin());
  const int watch = inotify_add_watch(watches.instance.fd(), path.c_str(), kReportedChanges);
  if (watch < 0) return nullptr;
  struct stat watched {};
  if (FindWatch(watches, watch) != nullptr || stat(path.c_str(), &watched) != 0 ||
      watched.st_dev != info.st_dev || watched.st_ino != info.st_ino) {
    // The path names another directory by now; whatever it is, it is read each time.
    if (FindWatch(watches, watch) == nullptr) inotify_rm_watch(watches.instance.fd(), watch);
    return nullptr;
  }
  DIR* listing = opendir(path.c_str());
  if (listing == nullptr) {
    inotify_rm_watch(watches.instance.fd(), watch);
    return nullptr;
  }
  watches.directories.push_back(WatchedDirectory{.watch = watch, .device = info.st_dev, .inode = info.st_ino});
  WatchedDirectory* directory = &watches.directories.back();
  while (const dirent* entry = readdir(listing)) {
    CountEntry(watches, *directory, entry->d_name, true);
    if (watches.names > kNameBudget) break;
  }
  closedir(listing);
  if (watches.names > kNameBudget) {
    StopWatching(watches, watch);
    return nullptr;
  }
  TakeReports(watches);  // a change while the entries were read ends the watch
  directory = FindWatch(watches, watch);
  if (directory != nullptr) directory->settled = true;
  return directory;
}

DirectoryStamp StampOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size, info.st_nlink};
}

// A listing is trusted while the directory's stamp is as the listing (with
// the program's own changes) left it, but never for longer than its trust:
// a change made by another machine within the same tick of the clock as the
// program's own leaves the stamp as the program saw it, and some file
// systems keep no directory times at all. That bounds how late another
// machine's change is seen; it is no later than the kernel's own caching
// of such file systems (FUSE keeps entries for a second, NFS directory
// attributes for 30 seconds).
bool StillTrusted(const WatchedDirectory& directory, const struct stat& info) {
  return directory.stamp == StampOf(info) &&
         std::chrono::steady_clock::now() - directory.readAt < directory.trustedFor;
}

void CountListedEntry(DirectoryWatches& watches, WatchedDirectory& directory, std::string_view hostName) {
  const std::optional<std::uint64_t> key = EntryKey(hostName);
  // A listing only grows between readings (an entry gone makes a "maybe"
  // that the full read then settles), so each name counts once.
  if (key && directory.names.try_emplace(*key, 1).second) {
    ++directory.count;
    ++watches.names;
  }
}

// Reads the entries of a directory that cannot be watched. Reading again
// costs time in proportion to the directory; trusting a listing for at
// least twenty times as long as it took to read keeps that under a
// twentieth of the time spent, however large the directory.
WatchedDirectory* StartListing(DirectoryWatches& watches, const std::string& path, const struct stat& info) {
  if (watches.directories.size() >= kMaxDirectories) Forget(watches, watches.directories.begin());
  const auto start = std::chrono::steady_clock::now();
  DIR* listing = opendir(path.c_str());
  if (listing == nullptr) return nullptr;
  watches.directories.push_back(WatchedDirectory{
      .device = info.st_dev, .inode = info.st_ino, .settled = true, .stamp = StampOf(info), .readAt = start});
  ++watches.listed;
  WatchedDirectory* directory = &watches.directories.back();
  while (const dirent* entry = readdir(listing)) {
    CountListedEntry(watches, *directory, entry->d_name);
    if (watches.names > kNameBudget) break;
  }
  closedir(listing);
  struct stat after {};
  // Changed while it was read, or too large to keep: read each time.
  if (watches.names > kNameBudget || stat(path.c_str(), &after) != 0 || !(StampOf(after) == directory->stamp)) {
    Forget(watches, watches.directories.end() - 1);
    return nullptr;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  directory->trustedFor = std::max(watches.shortestListingTrust, 20 * took);
  return directory;
}

// The directory of a host path of an entry ("." for none), and the entry's
// own name.
std::string DirectoryOf(const std::string& entryPath) {
  std::string directory = posix::DirectoryPart(entryPath);
  return directory.empty() ? "." : directory;
}

std::string_view EntryNameOf(const std::string& entryPath) {
  return std::string_view(entryPath).substr(posix::DirectoryPart(entryPath).size());
}

// The process that runs now, without asking the host each time: a child
// after a fork learns its own number before it runs on.
pid_t ThisProcess() {
  static pid_t process = [] {
    pthread_atfork(nullptr, nullptr, [] { process = getpid(); });
    return getpid();
  }();
  return process;
}

// Takes the host's reports, where the watch is this process's; false where
// no answer can be trusted (a child after a fork shares its parent's watch).
bool FollowReports(DirectoryWatches& watches) {
  if (watches.instance.fd() >= 0 && watches.instance.owner() != ThisProcess()) return false;
  if (!watches.unusable && watches.instance.Take() < 0) watches.unusable = true;
  if (!watches.unusable) TakeReports(watches);
  return true;
}

// A watched directory knows every entry; a listed one may miss an entry of
// the exact name that another machine made.
NameLookout Answer(const WatchedDirectory& directory, std::string_view dosPart) {
  if (directory.names.contains(NameKey(dosPart))) return NameLookout::kMaybe;
  return directory.watch >= 0 ? NameLookout::kCertainlyAbsent : NameLookout::kNoOtherCase;
}

}  // namespace

// File systems on which the host reports every change: the reports come from
// the kernel's file layer, so every local file system gives them for every
// change made on this machine. A network file system (NFS, CIFS) does not
// report what other machines change, nor a FUSE file system what its server
// changes by itself.
bool IsLocalFileSystem(const std::string& path) {
  struct statfs info {};
  if (statfs(path.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL:  // f2fs
    case 0x794C7630UL:  // overlayfs
    case 0x858458F6UL:  // ramfs
    case 0x00004D44UL:  // vfat, msdos
    case 0x2011BAB0UL:  // exfat
    case 0x2FC12FC1UL:  // zfs
      return true;
    default:
      return false;
  }
}

bool DirectoryMayHoldName(const std::string& hostDirectory, std::string_view dosPart) {
  return LookOutForName(hostDirectory, dosPart) == NameLookout::kMaybe;
}

NameLookout LookOutForName(const std::string& hostDirectory, std::string_view dosPart) {
  DirectoryWatches& watches = CurrentDirectoryWatches();
  if (!FollowReports(watches)) return NameLookout::kMaybe;
  struct stat info {};
  if (stat(hostDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return NameLookout::kMaybe;
  WatchedDirectory* directory = FindDirectory(watches, info);
  if (directory != nullptr && directory->watch < 0 && !StillTrusted(*directory, info)) {
    Forget(watches, watches.directories.begin() + (directory - watches.directories.data()));
    directory = nullptr;
  }
  if (directory == nullptr && !watches.unusable) directory = StartWatching(watches, hostDirectory, info);
  if (directory == nullptr) directory = StartListing(watches, hostDirectory, info);
  if (directory == nullptr) return NameLookout::kMaybe;
  return Answer(*directory, dosPart);
}

NameLookout LookOutForNameIn(int watch, std::string_view dosPart) {
  DirectoryWatches& watches = CurrentDirectoryWatches();
  if (!FollowReports(watches)) return NameLookout::kMaybe;
  const WatchedDirectory* directory = FindWatch(watches, watch);
  if (directory == nullptr || !directory->settled) return NameLookout::kMaybe;
  return Answer(*directory, dosPart);
}

int WatchOfDirectory(const std::string& hostDirectory) {
  DirectoryWatches& watches = CurrentDirectoryWatches();
  if (!FollowReports(watches) || watches.unusable) return -1;
  struct stat info {};
  if (stat(hostDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
  const WatchedDirectory* directory = FindDirectory(watches, info);
  if (directory == nullptr) directory = StartWatching(watches, hostDirectory, info);
  return directory != nullptr && directory->watch >= 0 && directory->settled ? directory->watch : -1;
}

std::uint64_t DirectoryWatchGeneration() { return CurrentDirectoryWatches().generation; }

DirectoryChange BeginDirectoryChange(const std::string& entryPath) {
  DirectoryWatches& watches = CurrentDirectoryWatches();
  if (watches.listed == 0) return {};  // nothing to keep up to date: no look of its own
  const std::string directoryPath = DirectoryOf(entryPath);
  struct stat info {};
  if (stat(directoryPath.c_str(), &info) != 0) return {};
  const WatchedDirectory* directory = FindDirectory(watches, info);
  if (directory == nullptr || directory->watch >= 0) return {};
  return {info.st_dev, info.st_ino, StillTrusted(*directory, info)};
}

void EndDirectoryChange(const DirectoryChange& change, const std::string& entryPath) {
  DirectoryWatches& watches = CurrentDirectoryWatches();
  if (watches.listed == 0 || change.inode == 0) return;
  for (auto it = watches.directories.begin(); it != watches.directories.end(); ++it) {
    if (it->watch >= 0 || it->device != change.device || it->inode != change.inode) continue;
    struct stat info {};
    if (!change.upToDate || stat(DirectoryOf(entryPath).c_str(), &info) != 0 || info.st_dev != change.device ||
        info.st_ino != change.inode) {
      return Forget(watches, it);  // changed by someone else too, or gone: read again when asked
    }
    struct stat entry {};
    const std::string_view name = EntryNameOf(entryPath);
    if (!name.empty() && lstat(entryPath.c_str(), &entry) == 0) CountListedEntry(watches, *it, name);
    it->stamp = StampOf(info);
    if (watches.names > kNameBudget) Forget(watches, it);
    return;
  }
}

void ForgetDirectoryListings() {
  DirectoryWatches& watches = CurrentDirectoryWatches();
  ++watches.generation;  // the program may have moved any directory
  for (std::size_t i = watches.directories.size(); i-- > 0;) {
    if (watches.directories[i].watch < 0) Forget(watches, watches.directories.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace qel
