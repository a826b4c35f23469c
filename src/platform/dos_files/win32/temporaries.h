// The temporaries of replacements on Windows, and how a later run tells the
// ones a killed run left behind from live ones and from a user's files.
//
// A name alone proves nothing: a user may keep a file of any name. So a
// temporary is held for as long as it has its temporary name: its handle
// lets others read and write it but never delete or rename it, so that an
// open of the file for deleting it, by anybody, fails while its maker lives
// and nothing of a killed run holds it any more (the system closes a
// process's handles, however it ends). And it carries a mark of its own, a
// named stream "qel.temporary" that holds the name it was made under. A
// leftover is a file of the directory being written that carries that mark,
// under that very name, that nobody holds, a regular file with one link and
// no reparse point (no link of any kind); it is removed through the handle
// that judged it, so that the file removed is the file judged.
//
// Where the volume keeps no named streams (FAT, exFAT, a network share that
// does not pass them on, a Unix file system under Wine), a temporary gets no
// mark, and a file without the mark is never taken for a leftover: it stays.
#pragma once

#include <string>
#include <string_view>

namespace qel::win32 {

// The names no DOS pattern of the program matches: .qel-replace-<process>-<number>.
inline constexpr std::wstring_view kTemporaryPrefix = L".qel-replace-";
bool HasTemporaryName(std::wstring_view name);

// How many names a replacement tries before it gives up: Windows reuses
// process numbers soon, and a volume without named streams keeps every
// leftover, so this process's first names may well be taken.
inline constexpr int kTemporaryNameAttempts = 1000;

struct MadeTemporary {
  void* handle = nullptr;  // INVALID_HANDLE_VALUE when none was made
  std::wstring path;       // the temporary's path; else the last name tried
  unsigned long error = 0;  // the system's error when none was made
};

// Creates a temporary beside the file at path (in its directory, CREATE_NEW,
// hidden, read and write), held as described above, under the first of
// .qel-replace-<this process>-<next number> that is free: a name that exists
// is passed over, any other failure ends the attempts.
MadeTemporary CreateTemporaryBeside(const std::wstring& path);

// Marks the open temporary at path as the temporary of its own name; false
// where the volume keeps no named streams, or the mark could not be made.
bool MarkTemporary(void* handle, const std::wstring& path);

// Takes the mark off the temporary at path (while it is still held, before
// it takes its final name, which the mark must not follow). Failures do not
// matter: a mark under another name proves nothing.
bool UnmarkTemporary(const std::wstring& path);

// Removes the entry `name` of directory ("" for the current one, else ending
// in a separator) when it is a leftover as described above; true when removed.
bool RemoveIfLeftover(const std::wstring& directory, const std::wstring& name);

// Removes from directory the leftovers of temporaries of runs that are gone;
// a directory that is a reparse point (a link, a junction) is not looked into.
// How many were removed.
int RemoveStaleTemporaries(const std::wstring& directory);

// For the tests under Wine, whose Unix file systems keep no named streams:
// take every volume for one that does (a name with a colon is then a file of
// its own beside the temporary, which stands in for the stream).
void AssumeNamedStreamsForTesting(bool assumed);

}  // namespace qel::win32
