// Unpacking a ZIP archive into a directory, entry by entry, through its
// central directory. An entry that cannot be written whole is reported and
// the extraction goes on with the next one; an archive whose central
// directory cannot be found or is damaged is refused before anything is written.
#pragma once

#include <cstdio>
#include <string>

namespace qel::pkunzip {

struct ExtractOptions {
  std::string archive;
  std::string directory = ".";
  bool overwrite = false;  // replace existing files instead of keeping them
};

struct ExtractSummary {
  int entries = 0;                 // entries met in the archive
  int written = 0;                 // files and directories written whole
  int notWritten = 0;              // refused, damaged, kept or failed entries
  bool archiveUnreadable = false;  // no central directory found, or one damaged: nothing written
  bool targetUnusable = false;     // the target directory could not be opened
};

// Names each written file on progress and each problem on problems.
ExtractSummary ExtractArchive(const ExtractOptions& options, std::FILE* progress,
                              std::FILE* problems);

}  // namespace qel::pkunzip
