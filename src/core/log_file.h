// The file of a log that a run writes line by line. The log's path comes
// from whoever started the program, often as root in a directory others may
// write to, so a link planted at the name is never followed: on Linux the
// name must be a regular file with one name (or nothing, and then it is
// made, mode 0644 less the umask) and is emptied only after that is known.
#pragma once

#include <cstdio>
#include <string>

namespace qel {

struct OpenedLog {
  std::FILE* file = nullptr;  // nullptr: not opened, see problem
  std::string problem;        // what stopped it, in words for the user
};

OpenedLog OpenLogFile(const std::string& path);

}  // namespace qel
