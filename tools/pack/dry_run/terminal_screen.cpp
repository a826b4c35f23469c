#include "pack/dry_run/terminal_screen.h"

#include <algorithm>
#include <vector>

#include "pack/shown_name.h"

namespace qel::pack {
namespace {

// The stand-in of a screen cell that holds no printable character.
constexpr std::string_view kStandInCell = "\xEF\xBF\xBD";  // U+FFFD

// A sequence longer than this is no terminal's: it is dropped unread, so
// that an endless one cannot fill the memory.
constexpr std::size_t kLongestSequence = 4096;

std::vector<int> Numbers(const std::string& parameters) {
  std::vector<int> numbers;
  int current = 0;
  for (const char c : parameters + ';') {
    if (c == ';') {
      numbers.push_back(current);
      current = 0;
    } else if (c >= '0' && c <= '9') {
      current = std::min(current * 10 + (c - '0'), 99999);  // beyond any screen
    }
  }
  return numbers;
}

int Nth(const std::vector<int>& numbers, std::size_t index, int fallback) {
  return index < numbers.size() && numbers[index] != 0 ? numbers[index] : fallback;
}

}  // namespace

TerminalScreen::TerminalScreen() { Clear(0, 0, kRows - 1, kColumns - 1); }

void TerminalScreen::Clear(int fromRow, int fromColumn, int toRow, int toColumn) {
  for (int r = fromRow; r <= toRow; ++r) {
    const int first = r == fromRow ? fromColumn : 0;
    const int last = r == toRow ? toColumn : kColumns - 1;
    for (int c = first; c <= last; ++c) cells_[r][c] = " ";
  }
}

// A line feed on the last row scrolls the screen up by a row, as a
// terminal's does: Wine's console writes its screen out as lines that scroll
// into place.
void TerminalScreen::LineFeed() {
  if (row_ < kRows - 1) {
    ++row_;
    return;
  }
  std::rotate(cells_.begin(), cells_.begin() + 1, cells_.end());
  Clear(kRows - 1, 0, kRows - 1, kColumns - 1);
}

void TerminalScreen::Put(const std::string& character) {
  if (column_ >= kColumns) {
    column_ = 0;
    LineFeed();
  }
  cells_[row_][column_] = character;
  ++column_;
}

void TerminalScreen::RunControlSequence(char final, const std::string& parameters) {
  const std::vector<int> n = Numbers(parameters);
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(Nth(n, 0, 1) - 1, 0, kRows - 1);
      column_ = std::clamp(Nth(n, 1, 1) - 1, 0, kColumns - 1);
      break;
    case 'A': row_ = std::max(row_ - Nth(n, 0, 1), 0); break;
    case 'B': row_ = std::min(row_ + Nth(n, 0, 1), kRows - 1); break;
    case 'C': column_ = std::min(column_ + Nth(n, 0, 1), kColumns - 1); break;
    case 'D': column_ = std::max(column_ - Nth(n, 0, 1), 0); break;
    case 'G': column_ = std::clamp(Nth(n, 0, 1) - 1, 0, kColumns - 1); break;
    case 'd': row_ = std::clamp(Nth(n, 0, 1) - 1, 0, kRows - 1); break;
    case 'J': {
      const int mode = n.empty() ? 0 : n[0];
      if (mode == 0) Clear(row_, std::min(column_, kColumns - 1), kRows - 1, kColumns - 1);
      if (mode == 1) Clear(0, 0, row_, std::min(column_, kColumns - 1));
      if (mode >= 2) Clear(0, 0, kRows - 1, kColumns - 1);
      break;
    }
    case 'K': {
      const int mode = n.empty() ? 0 : n[0];
      const int here = std::min(column_, kColumns - 1);
      if (mode == 0) Clear(row_, here, row_, kColumns - 1);
      if (mode == 1) Clear(row_, 0, row_, here);
      if (mode == 2) Clear(row_, 0, row_, kColumns - 1);
      break;
    }
    default:
      break;  // colours, modes, scrolling regions: they move no text
  }
}

void TerminalScreen::Feed(std::string_view bytes) {
  std::string input = pending_ + std::string(bytes);
  pending_.clear();
  std::size_t i = 0;
  while (i < input.size()) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (byte == 0x1B) {
      if (i + 1 >= input.size()) break;
      const char kind = input[i + 1];
      if (kind == '[') {
        std::size_t end = i + 2;
        while (end < input.size() && !(input[end] >= 0x40 && input[end] <= 0x7E)) ++end;
        if (end >= input.size()) break;
        RunControlSequence(input[end], input.substr(i + 2, end - i - 2));
        i = end + 1;
      } else if (kind == ']' || kind == 'P') {
        // An operating-system command or device string: up to BEL or ESC \.
        std::size_t end = i + 2;
        while (end < input.size() && input[end] != '\a' &&
               !(input[end] == 0x1B && end + 1 < input.size() && input[end + 1] == '\\')) {
          ++end;
        }
        if (end >= input.size()) break;
        i = end + (input[end] == '\a' ? 1 : 2);
      } else if (kind == '(' || kind == ')' || kind == '#') {
        if (i + 2 >= input.size()) break;
        i += 3;
      } else {
        i += 2;  // ESC 7, ESC 8, ESC =, ESC >, ...
      }
      continue;
    }
    if (byte == '\r') {
      column_ = 0;
    } else if (byte == '\n') {
      LineFeed();
    } else if (byte == '\b') {
      column_ = std::max(column_ - 1, 0);
    } else if (byte == '\t') {
      column_ = std::min((column_ / 8 + 1) * 8, kColumns - 1);
    } else if (byte >= 0x20 && byte != 0x7F) {
      // A character the terminal would draw; one that is none, or not a
      // printable one, takes its cell as the stand-in.
      const Utf8Character read = ReadUtf8(std::string_view(input).substr(i));
      if (read.kind == Utf8Character::Kind::kCutShort) break;
      const bool printable = read.kind == Utf8Character::Kind::kCharacter && IsPrintable(read.codePoint);
      Put(printable ? input.substr(i, read.length) : std::string(kStandInCell));
      i += read.length;
      continue;
    }
    // Other control characters move no text on a terminal.
    ++i;
  }
  pending_ = input.substr(i);
  if (pending_.size() > kLongestSequence) pending_.clear();
}

std::string TerminalScreen::Row(int row) const {
  std::string text;
  for (const std::string& cell : cells_[static_cast<std::size_t>(row - 1)]) text += cell;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string TerminalScreen::Text() const {
  std::string text;
  for (int r = 1; r <= kRows; ++r) text += Row(r) + '\n';
  return text;
}

bool TerminalScreen::Shows(std::string_view text) const {
  for (int r = 1; r <= kRows; ++r) {
    if (Row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace qel::pack
