// The names inside an archive are outside input: before anything is written,
// a name is split into the directory levels below the target directory, and
// refused when it could reach anywhere else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::pkunzip {

struct EntryPath {
  // The levels below the target directory; for a file the last one is the
  // file's own name. Empty levels and "." are dropped.
  std::vector<std::string> levels;
  // Why the name is refused; empty when it is safe to use.
  std::string refusal;
  // The name is made of "." and separators only ("./", as bsdtar records
  // the directory it was started in): it names the target directory itself,
  // and has no levels.
  bool targetItself = false;
};

// Both `/` and `\` separate levels: archives made on DOS use `\`, and a
// `..\` must not slip past the check as part of a single level.
EntryPath SplitEntryName(std::string_view name);

// The name as it may be shown on a terminal: control characters and bytes
// that are not printable ASCII are written as \xNN.
std::string PrintableName(std::string_view name);

}  // namespace qel::pkunzip
