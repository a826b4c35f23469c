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
// The answer is only ever "certainly not" or "maybe": on a maybe the caller
// reads the directory as before. Whatever cannot be watched exactly (a network
// or unknown file system, a watch the host refuses, reports that overflowed,
// a directory that changed while it was being read, a child process after a
// fork) gets "maybe", so the result of a look-up never depends on the watch.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// hostDirectory: a host path ("." for the current directory); dosPart: one
// part of a DOS name in code page 437.
bool DirectoryMayHoldName(const std::string& hostDirectory, std::string_view dosPart);

}  // namespace qel
