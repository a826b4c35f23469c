// Small file-system helpers. Paths are DOS paths with `\` as the only separator.
#pragma once

#include <string>
#include <string_view>

namespace qel {

struct SplitPathResult {
  std::string dirPart;   // ends with `\`; ".\" when the path has none
  std::string filePart;
};

int FileExists(std::string_view fileName);  // 1 if it can be opened for reading, else 0
SplitPathResult SplitPath(std::string_view fullPath);
int MakeDirs(std::string_view dirPath);  // 0, or -1 for a failure other than 75 and 76

}  // namespace qel
