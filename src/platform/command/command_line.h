// A command line as the built-in command runner reads it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The longest command line the command interpreter takes; the rest is cut.
inline constexpr std::size_t kCommandLineLimit = 124;

// At most kCommandLineLimit characters, and nothing from a zero byte on (the
// host, like DOS, ends a command line there).
std::string_view CutCommandLine(std::string_view line);

struct ParsedCommandLine {
  std::vector<std::string> words;     // the program word first; split at blanks
  std::optional<std::string> input;   // < name
  std::optional<std::string> output;  // > name or >> name (the last one given counts)
  bool appendOutput = false;          // >>
  bool syntaxError = false;           // a <, > or >> without a name after it
};

// `<`, `>` and `>>` need no blanks around them ("pkunzip x.zip >nul").
ParsedCommandLine ParseCommandLine(std::string_view line);

}  // namespace qel
