// Directories whose host path is known, so that the files written into one
// directory look its levels up once rather than once a file.
//
// A DOS directory (the part of a name up to and including its last `\`) is
// known when every level of it is an existing directory of its exact name
// and the directory watch follows each directory that holds a level: no
// entry of any case can then take a level's place without the watch hearing
// that a level was removed or renamed (DirectoryWatchGeneration). An entry
// that differs only in case and comes later changes nothing, since the exact
// name is taken first. What is known belongs to the machine and to the
// current directory it was learnt in.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_files/posix/known_directories_state.h"

namespace qel {

// The known directory, or nullptr: also when the current directory is no
// longer the one it was learnt in, or something on its way may have changed.
const KnownDirectory* FindKnownDirectory(std::string_view dosDirectory);

// dosDirectory (relative, ending in a separator) was looked up level by
// level and each level found under its exact name: it becomes known where
// the watch can follow it.
void NoteKnownDirectory(std::string_view dosDirectory);

}  // namespace qel
