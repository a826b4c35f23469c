// Directories watched through inotify, their entries kept as hashes of
// lower-cased code page 437 names.
#include "platform/directory_watch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/dos_text.h"
#include "platform/machine.h"

namespace qel {
namespace {

// At most this many names are kept over all directories (a few MiB), and at
// most this many directories are watched; beyond that a directory is read
// each time, as without the watch.
constexpr std::size_t kNameBudget = std::size_t{1} << 17;
constexpr std::size_t kMaxDirectories = 256;

constexpr std::uint32_t kReportedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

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

std::uint64_t NameKey(std::string_view dosName) { return std::hash<std::string>{}(ToLowerDos(dosName)); }

// Entries whose names have no code page 437 form cannot be named by the
// program; they are left out, as the look-up leaves them out.
void CountEntry(DirectoryWatches& watches, WatchedDirectory& directory, std::string_view hostName, bool added) {
  std::string dosName;
  if (hostName == "." || hostName == ".." || !Utf8ToCp437(hostName, dosName)) return;
  const std::uint64_t key = NameKey(dosName);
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
  for (WatchedDirectory& directory : watches.directories) {
    if (directory.watch == watch) return &directory;
  }
  return nullptr;
}

void StopWatching(DirectoryWatches& watches, int watch) {
  for (auto it = watches.directories.begin(); it != watches.directories.end(); ++it) {
    if (it->watch != watch) continue;
    inotify_rm_watch(watches.instance.fd(), watch);  // fails harmlessly when the host has ended it already
    watches.names -= it->count;
    watches.directories.erase(it);
    return;
  }
}

void StopAll(DirectoryWatches& watches) {
  while (!watches.directories.empty()) StopWatching(watches, watches.directories.back().watch);
}

// Applies every change the host has reported since the last call.
void TakeReports(DirectoryWatches& watches) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(watches.instance.fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // nothing more for now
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
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) CountEntry(watches, *directory, entry, true);
      if (event.mask & (IN_DELETE | IN_MOVED_FROM)) CountEntry(watches, *directory, entry, false);
      // A directory that grew past the budget is read each time again.
      if (watches.names > kNameBudget) StopWatching(watches, event.wd);
    }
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
  if (watches.directories.size() >= kMaxDirectories) StopWatching(watches, watches.directories.front().watch);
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
  watches.directories.push_back(WatchedDirectory{watch, info.st_dev, info.st_ino, false, {}, 0});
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

}  // namespace

bool DirectoryMayHoldName(const std::string& hostDirectory, std::string_view dosPart) {
  DirectoryWatches& watches = CurrentMachine().watches;
  if (watches.unusable) return true;
  if (watches.instance.fd() >= 0 && watches.instance.owner() != getpid()) return true;  // a child after a fork
  if (watches.instance.Take() < 0) {
    watches.unusable = true;
    return true;
  }
  TakeReports(watches);
  struct stat info {};
  if (stat(hostDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return true;
  WatchedDirectory* directory = FindDirectory(watches, info);
  if (directory == nullptr) directory = StartWatching(watches, hostDirectory, info);
  if (directory == nullptr) return true;
  return directory->names.contains(NameKey(dosPart));
}

}  // namespace qel
