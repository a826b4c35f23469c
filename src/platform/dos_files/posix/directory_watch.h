// Whether a host directory may hold an entry whose name matches a DOS name
// but for case, answered without reading the whole directory each time.
//
// A DOS name that has no entry of its exact name is looked for among all the
// entries of its directory; reading them costs time in proportion to the
// directory's size, so writing n new files into one directory took time in
// proportion to n squared. A directory asked about is watched by the host
// (inotify) from then on: its entries are read once, kept as hashes of their
// lower-cased names, and brought up to date from the host's reports of what
// was created, deleted or renamed in it, by this program or any other. What
// is learnt belongs to the run (the machine) and goes with it.
//
// A directory the host cannot watch exactly (a network or FUSE file system,
// whose server or other machines change it unreported, or a host that gives
// no watch) is listed instead: its entries are read once and trusted while
// the directory's times, size and links stay as the program left them, and
// for a bounded time at most (directory_watch.cpp says how long and why).
// For that the program notes every entry it makes in such a directory
// itself (BeginDirectoryChange, EndDirectoryChange), and forgets every
// listing when another program of its own ran.
//
// The answer is only ever "certainly not" or "maybe": on a maybe the caller
// reads the directory as before. Whatever cannot be followed (reports that
// overflowed, a directory that changed while it was being read, a child
// process after a fork) gets "maybe".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// hostDirectory: a host path ("." for the current directory); dosPart: one
// part of a DOS name in code page 437.
bool DirectoryMayHoldName(const std::string& hostDirectory, std::string_view dosPart);

// The same answer, told more finely: a watched directory knows that no entry
// of any case (the exact name included) is there; a listed one only that no
// other case is, since another machine may have made the exact name.
enum class NameLookout { kCertainlyAbsent, kNoOtherCase, kMaybe };
NameLookout LookOutForName(const std::string& hostDirectory, std::string_view dosPart);
// The same for the directory of a watch that WatchOfDirectory gave, without
// looking the directory up again: kMaybe once that watch has ended.
NameLookout LookOutForNameIn(int watch, std::string_view dosPart);

// Watches the directory where the host can watch it exactly: its watch, or
// -1 where it cannot (a network or FUSE file system, no watch at all).
int WatchOfDirectory(const std::string& hostDirectory);

// Grows whenever something that a path through watched directories depends
// on may have changed: an entry of a watched directory removed or renamed
// (other than a dot name), a watch ended, reports lost, another program run.
// A path found while it stays the same still leads where it led.
std::uint64_t DirectoryWatchGeneration();

// Around every entry the program makes or removes (entryPath its host
// path): the begin notes whether the directory's listing was up to date
// just before, the end adds the entry (when it exists by then) and takes
// the directory's new stamp, or forgets the listing when it was not up to
// date. Neither looks at anything while no directory is only listed.
struct DirectoryChange {
  dev_t device = 0;
  ino_t inode = 0;  // 0: no listing to keep up to date
  bool upToDate = false;
};
DirectoryChange BeginDirectoryChange(const std::string& entryPath);
void EndDirectoryChange(const DirectoryChange& change, const std::string& entryPath);

// Another program ran and may have changed any directory.
void ForgetDirectoryListings();

// Whether every change of the file system at path reaches this machine's
// kernel (a local file system), so that the host reports them all and every
// open description of a directory there is of the one directory; not so for
// a network or FUSE file system, whose server or other machines change it.
bool IsLocalFileSystem(const std::string& path);

}  // namespace qel
