/*
 * Trims a command line and splits it in one left-to-right pass into words and redirection targets.
 * The word reader and the main loop advance the same index, so each scan starts where the last
 * stopped.
 */
#include "platform/command/command_line.h"

namespace qel {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsRedirection(char c) { return c == '<' || c == '>'; }

}  // namespace

std::string_view CutCommandLine(std::string_view line) {
  // Without a zero byte, find gives npos and substr keeps everything.
  line = line.substr(0, line.find('\0'));
  return line.substr(0, kCommandLineLimit);
}

ParsedCommandLine ParseCommandLine(std::string_view line) {
  ParsedCommandLine parsed;
  std::size_t at = 0;
  const auto readWord = [&] {
    const std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at]) && !IsRedirection(line[at])) ++at;
    return std::string(line.substr(start, at - start));
  };
  while (at < line.size()) {
    if (IsBlank(line[at])) {
      ++at;
      continue;
    }
    if (!IsRedirection(line[at])) {
      parsed.words.push_back(readWord());
      continue;
    }
    const char kind = line[at++];
    const bool append = kind == '>' && at < line.size() && line[at] == '>';
    if (append) ++at;
    while (at < line.size() && IsBlank(line[at])) ++at;
    std::string name = readWord();
    // Empty at the end of the line or before another sign, as in "> <in"; the scan goes on after
    // it.
    if (name.empty()) {
      parsed.syntaxError = true;
      continue;
    }
    if (kind == '<') {
      parsed.input = std::move(name);
    } else {
      parsed.output = std::move(name);
      parsed.appendOutput = append;
    }
  }
  return parsed;
}

}  // namespace qel
