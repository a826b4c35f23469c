/*
 * Turns a byte stream into a grid of cells that tests can inspect. Feed splits the bytes into
 * escape sequences, control bytes and UTF-8 characters, and passes sequences to Control, which
 * hands colours to Sgr, and characters to Put. The cursor, the current colours and the
 * past-last-column flag carry over between these calls, so the result depends on the order of the
 * bytes. Failures are reported without stopping, and parsing goes on. CompareWithImage then checks
 * the finished cells against a DOS screen image.
 */
#include "terminal/terminal_model.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/dos_text.h"

namespace qel::test {
namespace {

// Splits at semicolons and reads an empty field as 0: "1;;3" gives 1, 0, 3. An empty string gives
// an empty list, so callers can tell "no parameters" from an explicit 0.
std::vector<int> Numbers(std::string_view parameters) {
  std::vector<int> numbers;
  std::string current;
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(current.empty() ? 0 : std::stoi(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // The last field has no semicolon after it. "1;" still gives 1, 0, because an earlier number
  // shows that a separator was seen.
  if (!current.empty() || !numbers.empty()) numbers.push_back(current.empty() ? 0 : std::stoi(current));
  return numbers;
}

}  // namespace

int ExpectedAnsiColour(int dosColour) {
  // DOS: 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey.
  // ANSI: 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
  static constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The low three bits pick the hue and bit 3, brightness, is kept: 12 gives kAnsiOfDos[4] + 8 =
  // 9.
  return kAnsiOfDos[dosColour & 7] + (dosColour & 8);
}

TerminalModel::TerminalModel(int width, int height, ColourDialect dialect)
    : width_(width), height_(height), dialect_(dialect), cells_(width * height) {}

const ModelCell& TerminalModel::At(int row, int column) const {
  // Row and column are not checked here; callers must stay within 1..height_ and 1..width_.
  return cells_[(row - 1) * width_ + (column - 1)];
}

std::string TerminalModel::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= width_; ++column) AppendUtf8(text, At(row, column).glyph);
  // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void TerminalModel::Put(char32_t glyph) {
  if (pastLastColumn_) {
    ADD_FAILURE() << "a glyph written after the last column without a cursor move";
    return;
  }
  ModelCell& cell = cells_[(row_ - 1) * width_ + (column_ - 1)];
  // Bold brightens only the eight base colours: 4 becomes 12, while 8..15 and the default -1 stay.
  // The result is stored in the cell, so later colour changes do not alter glyphs already written.
  const int shownForeground =
      (bold_ && foreground_ >= 0 && foreground_ < 8) ? foreground_ + 8 : foreground_;
  cell = ModelCell{glyph, shownForeground, background_, blink_};
  if (column_ < width_) {
    ++column_;
  } else {
    // With line wrap on, the next glyph would wrap (and maybe scroll); with it
    // off it would overwrite this cell: either way the writer must move first.
    pastLastColumn_ = true;
  }
}

void TerminalModel::Sgr(std::string_view parameters) {
  std::vector<int> numbers = Numbers(parameters);
  // A bare "m" means the same as "0m", a full reset.
  if (numbers.empty()) numbers.push_back(0);
  // Parameters apply from left to right, so "0;1;34" resets first and then sets bold and colour 4.
  for (int n : numbers) {
    if (n == 0) {
      foreground_ = background_ = -1;
      bold_ = blink_ = false;
    } else if (n == 1) {
      if (dialect_ == ColourDialect::kXterm) ADD_FAILURE() << "bold stands for bright only on the Linux console";
      bold_ = true;
    } else if (n == 22) {
      // Bold is kept apart from foreground_, so dropping it leaves the base colour in place.
      bold_ = false;
    } else if (n == 5) {
      blink_ = true;
    } else if (n == 25) {
      blink_ = false;
    } else if (n >= 30 && n <= 37) {
      foreground_ = n - 30;
    } else if (n >= 40 && n <= 47) {
      background_ = n - 40;
    } else if (n >= 90 && n <= 97) {
      if (dialect_ == ColourDialect::kLinuxConsole) ADD_FAILURE() << "the Linux console has no SGR " << n;
      foreground_ = n - 90 + 8;
    } else {
      ADD_FAILURE() << "unexpected SGR parameter " << n;
    }
  }
}

void TerminalModel::Control(std::string_view parameters, char final) {
  if (!parameters.empty() && parameters[0] == '?') {
    const int mode = std::stoi(std::string(parameters.substr(1)));
    const bool on = final == 'h';
    if (final != 'h' && final != 'l') ADD_FAILURE() << "unexpected private sequence ?" << mode << final;
    if (mode == 1049) alternate_ = on;
    else if (mode == 25) cursorVisible_ = on;
    else if (mode == 7) wrap_ = on;
    else ADD_FAILURE() << "unexpected mode " << mode;
    return;
  }
  const std::vector<int> numbers = Numbers(parameters);
  switch (final) {
    case 'H': {
      // A missing or zero coordinate means 1: "H" goes to 1,1 and "5H" to 5,1.
      const int row = numbers.size() >= 1 && numbers[0] > 0 ? numbers[0] : 1;
      const int column = numbers.size() >= 2 && numbers[1] > 0 ? numbers[1] : 1;
      if (row > height_ || column > width_) ADD_FAILURE() << "cursor moved outside: " << row << ';' << column;
      // Clamping after the failure keeps later writes inside cells_.
      row_ = std::min(row, height_);
      column_ = std::min(column, width_);
      pastLastColumn_ = false;
      return;
    }
    case 'C': {
      if (pastLastColumn_) ADD_FAILURE() << "a relative move from past the last column";
      // A missing or zero count moves one column.
      const int count = numbers.empty() || numbers[0] == 0 ? 1 : numbers[0];
      if (column_ + count > width_) ADD_FAILURE() << "a forward move beyond the last column";
      column_ = std::min(column_ + count, width_);
      return;
    }
    case 'J':
      if (numbers.size() != 1 || numbers[0] != 2) ADD_FAILURE() << "only the whole screen is cleared";
      // Cleared cells take the current background, so the colour set before a clear matters. The
      // cursor stays where it was.
      for (ModelCell& cell : cells_) cell = ModelCell{U' ', -1, background_, false};
      return;
    case 'm':
      Sgr(parameters);
      return;
    default:
      ADD_FAILURE() << "unexpected control sequence final '" << final << "'";
  }
}

void TerminalModel::Feed(std::string_view bytes) {
  // Bytes held back from the previous call go first, so a sequence may be cut anywhere between two
  // calls.
  std::string data = pending_ + std::string(bytes);
  pending_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    const auto b = static_cast<unsigned char>(data[i]);
    if (b == 0x1B) {
      // Leaving the loop without advancing i keeps the unfinished sequence for the next Feed.
      if (i + 1 >= data.size()) break;
      if (data[i + 1] != '[') {
        ADD_FAILURE() << "unexpected escape " << data[i + 1];
        i += 2;
        continue;
      }
      // Parameters run up to the first byte in 0x40..0x7E: in ESC "[12;5H" they are "12;5" and the
      // final is 'H'.
      std::size_t end = i + 2;
      while (end < data.size() && !(data[end] >= 0x40 && data[end] <= 0x7E)) ++end;
      if (end >= data.size()) break;
      Control(std::string_view(data).substr(i + 2, end - i - 2), data[end]);
      i = end + 1;
    } else if (b == '\a') {
      ++bells_;
      ++i;
    } else if (b == '\r') {
      column_ = 1;
      pastLastColumn_ = false;
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      ADD_FAILURE() << "unexpected control byte " << static_cast<int>(b);
      ++i;
    } else {
      // The lead byte gives the length and the top bits, and each later byte adds six: E2 94 80
      // starts as 2, becomes 0x94, then 0x2500.
      std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (i + length > data.size()) break;
      char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
      for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(data[i + k]) & 0x3F);
      Put(cp);
      i += length;
    }
  }
  pending_ = data.substr(i);
}

std::string CompareWithImage(const TerminalModel& model, const ScreenImage& image,
                             char32_t (*glyphOf)(unsigned char)) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // Each image cell is a character byte followed by its attribute. Attribute 0x9E expects
      // foreground 11 (from 14), background 4 (from 1) and blink. A cell still in default colours,
      // -1, never matches.
      const std::uint8_t character = image[CellOffset(row, column)];
      const std::uint8_t attribute = image[CellOffset(row, column) + 1];
      const ModelCell& cell = model.At(row, column);
      const ModelCell expected{glyphOf(character), ExpectedAnsiColour(attribute & 15),
                               ExpectedAnsiColour((attribute >> 4) & 7), (attribute & 128) != 0};
      if (cell.glyph != expected.glyph || cell.foreground != expected.foreground ||
          cell.background != expected.background || cell.blink != expected.blink) {
        std::ostringstream out;
        out << "cell " << row << ',' << column << " (character " << int{character} << ", attribute "
            << int{attribute} << "): shows U+" << std::hex << static_cast<std::uint32_t>(cell.glyph)
            << std::dec << " fg " << cell.foreground << " bg " << cell.background << " blink "
            << cell.blink << "; expected U+" << std::hex << static_cast<std::uint32_t>(expected.glyph)
            << std::dec << " fg " << expected.foreground << " bg " << expected.background
            << " blink " << expected.blink;
        return out.str();
      }
    }
  }
  return {};
}

}  // namespace qel::test
