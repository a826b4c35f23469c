// The files of a directory tree as records: every regular file, named by its
// path below the directory with `\` between the levels, in byte order of
// those names, so the same tree always gives the same container; the marker
// qel.mgm comes last.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pack/writer/record_writer.h"

namespace qel::pack {

struct PlusTreeScan {
  std::vector<RecordFile> records;       // the files that can become records
  // What the patterns left out, one line each: the path below the tree
  // ("docs/draft/", a folder with all below it) and the pattern.
  std::vector<std::string> leftOut;
  std::vector<std::string> unusedPatterns;  // patterns that left nothing out
  std::vector<std::string> litter;       // a warning for each litter file or folder that is packed
  std::vector<std::string> problems;     // every file or name that cannot, one each
  std::vector<std::string> notes;        // what is left out and why (empty directories)
  std::vector<std::string> notExecutable;  // files with execute bits that arrive without them
};

// The whole tree, every problem found rather than the first; a file or
// folder that one of the patterns matches (litter.h) is left out before it
// is looked at. Throws PackError only when the tree cannot be read.
PlusTreeScan ScanPlusTree(const std::filesystem::path& directory,
                          const std::vector<std::string>& excludePatterns = {});

// The warning for a file of notExecutable.
std::string NotExecutableWarning(const std::string& hostPath);

// Throws PackError naming every file that cannot become a record (a symbolic
// link, a special file, a name the record rules refuse), with their count.
std::vector<RecordFile> CollectRecordFiles(const std::filesystem::path& directory);

}  // namespace qel::pack
