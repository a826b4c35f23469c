// What a build looks at before any work: the output against every input,
// the programs for a payload they already carry, and the whole plus tree,
// every problem of them all reported in one refusal.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pack/writer/record_writer.h"

namespace qel::pack {

struct BuildInputs {
  std::filesystem::path plus;       // the plus edition's directory
  std::filesystem::path output;     // the installer to write
  std::filesystem::path program;    // the installer program, found
  std::filesystem::path extractor;  // pkunzip.exe, found
  bool strict = false;              // a plus file that loses its execute bits is a problem
  bool quiet = false;               // notes left out
  std::vector<std::string> excludePatterns;  // files and folders left out of the plus tree
  // The warnings about the tree (litter, execute bits, unused patterns) on
  // standard error; off for the second build of one run from the same tree.
  bool treeWarnings = true;
};

struct CheckedInputs {
  std::vector<RecordFile> plusFiles;
  std::vector<std::string> leftOut;  // what the patterns left out, one line each
};

// The plus files, or PackError naming every problem with their count. A
// plus file that loses its execute bits on the customer's disk is a warning
// on standard error, or a problem when strict. Litter (litter.h) is a
// warning; a pattern that leaves nothing out, a note.
CheckedInputs CheckBuildInputs(const BuildInputs& request);

}  // namespace qel::pack
