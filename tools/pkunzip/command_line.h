// pkunzip's command line, the same on both hosts: pkunzip [-o] ARCHIVE
// [DIRECTORY], --help and --version. Option letters are taken in either
// case, as DOS programs took them, so -O is -o.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qel::pkunzip {

struct CommandLine {
  enum class Action { kExtract, kHelp, kVersion, kWrong };
  Action action = Action::kExtract;
  bool overwrite = false;  // -o: replace existing files instead of keeping them
  std::string archive;
  std::string directory;  // empty: the current directory
  std::string wrong;      // what is wrong with a kWrong line
};

// The arguments after the program's name. The first of --help, --version
// and a fault decides; "--" ends the options.
CommandLine ParseCommandLine(std::span<const std::string> arguments);

// The usage; hostNotes is the paragraph of what this host's extractor
// unpacks and refuses beyond the rules of both.
std::string UsageText(std::string_view hostNotes);

}  // namespace qel::pkunzip
