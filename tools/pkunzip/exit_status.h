// pkunzip's exit statuses, on both hosts. Those above 2 are Info-ZIP
// unzip's for the same fault, so that a script written for one reads the other.
#pragma once

namespace qel::pkunzip {

inline constexpr int kAllWritten = 0;
// Some entry was not written (refused, damaged, kept, or the disk failed),
// or the target directory cannot be opened.
inline constexpr int kNotAllWritten = 1;
inline constexpr int kBadCommandLine = 2;
// The archive cannot be read as a ZIP archive: nothing was written.
inline constexpr int kArchiveUnreadable = 3;
// Entries overlap each other or the central directory, as in a zip bomb:
// nothing was written.
inline constexpr int kOverlappingEntries = 12;

}  // namespace qel::pkunzip
