// Runs a signing tool as a program with fixed arguments (no shell), its
// standard input /dev/null, and what it says on standard output and error
// kept up to a bound.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qel::pack {

struct ToolRun {
  bool started = false;  // false: the program could not be started
  int status = -1;       // the exit status, -1 when it did not exit
  std::string said;      // standard output and error together, at most 64 KiB
};

// The program's path in PATH (or /usr/bin and /bin when PATH is unset);
// empty when there is none.
std::filesystem::path FindTool(const std::string& program);

// command[0] is the program's path.
ToolRun RunTool(const std::vector<std::string>& command);

}  // namespace qel::pack
