#include "platform/terminal/closing_lines.h"

#include <algorithm>
#include <vector>

namespace qel {
namespace {

// Columns a UTF-8 text takes: one for each character.
int Columns(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool IsPunctuationOnly(std::string_view word) {
  return !word.empty() && std::none_of(word.begin(), word.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Setting bit 0x20 folds capitals onto small letters; bytes from 0x80 count as letters, so an
    // accented word is no punctuation.
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
  });
}

// The units a line may break between: words, with a word of punctuation
// only joined to the one before it.
std::vector<std::string> Units(std::string_view line) {
  std::vector<std::string> units;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    const std::string_view word = line.substr(start, end - start);
    // At the last word end is the size, so start passes it and the loop stops.
    start = end + 1;
    if (word.empty()) continue;
    if (IsPunctuationOnly(word) && !units.empty()) {
      units.back() += ' ' + std::string(word);
    } else {
      units.emplace_back(word);
    }
  }
  return units;
}

// A line's leading blanks (a list's items, say) start each of its lines;
// where they leave no room for a word, they go.
void AppendWrapped(std::string& out, std::string_view line, int width) {
  std::string indent(std::min(line.find_first_not_of(' '), line.size()), ' ');
  if (static_cast<int>(indent.size()) >= width) indent.clear();
  std::string current;
  for (const std::string& unit : Units(line)) {
    if (!current.empty() && Columns(current) + 1 + Columns(unit) > width) {
      out += current + '\n';
      current.clear();
    }
    current += current.empty() ? indent : " ";
    current += unit;
  }
  out += current;
}

}  // namespace

std::string WrapAtBlanks(std::string_view text, int width) {
  if (width < 1) return std::string(text);
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (start > 0) out += '\n';
    AppendWrapped(out, text.substr(start, end - start), width);
    start = end + 1;
  }
  return out;
}

}  // namespace qel
