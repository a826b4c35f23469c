/*
 * Replays a byte stream meant for a terminal into a grid of cells and reports as a test failure
 * what it does not accept. Feed cuts the stream into characters and escape sequences: characters
 * go to Put, which stores them with the current colours, and sequences go to Control, which moves
 * the cursor, switches modes or hands colours to Sgr. Cursor, colours, character set and
 * unfinished bytes persist between calls, so a stream may arrive in pieces. CompareWithImage then
 * holds the cells against a DOS screen image, using the same colour mapping as Sgr.
 */
#include "support/terminal_model.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/dos_text.h"

namespace qel::test {
namespace {

// Splits at semicolons and reads an empty field as 0: "1;" gives 1 and 0, ";5" gives 0 and 5. An
// empty string gives no numbers, which lets each caller apply its own default.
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
  if (!current.empty() || !numbers.empty()) numbers.push_back(current.empty() ? 0 : std::stoi(current));
  return numbers;
}

// The DOS colour that an extended colour (38;5;N or 38;2;R;G;B from
// numbers[at] on) stands for, or -1; at is moved past it.
int DosColourOfExtended(const std::vector<int>& numbers, std::size_t& at) {
  // The index is left on the colour's last number, not behind it, because the loop in Sgr adds one
  // more: for 38;5;N;1 it goes from 0 to 2, and the loop continues with the 1.
  if (at + 2 < numbers.size() && numbers[at + 1] == 5) {
    const int index = numbers[at + 2];
    at += 2;
    for (int dos = 0; dos < 16; ++dos) {
      if (NearestCubeColour(dos) == index) return dos;
    }
    return -1;
  }
  if (at + 4 < numbers.size() && numbers[at + 1] == 2) {
    const Rgb rgb{static_cast<std::uint8_t>(numbers[at + 2]), static_cast<std::uint8_t>(numbers[at + 3]),
                  static_cast<std::uint8_t>(numbers[at + 4])};
    at += 4;
    for (int dos = 0; dos < 16; ++dos) {
      if (kDosRgb[dos] == rgb) return dos;
    }
    return -1;
  }
  // An incomplete or unknown form does not tell how many numbers belong to it, so the rest are
  // skipped and the loop in Sgr ends.
  at = numbers.size();
  return -1;
}

}  // namespace

// Only the low three bits are reordered; the bright bit (8) means the same on both sides. DOS 12
// has low bits 4, which map to 1, and so becomes ANSI 9.
int ExpectedAnsiColour(int dosColour) {
  // DOS: 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey.
  // ANSI: 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
  static constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOfDos[dosColour & 7] + (dosColour & 8);
}

char32_t LineDrawingGlyph(char character) {
  switch (character) {
    case 'j': return U'\u2518';
    case 'k': return U'\u2510';
    case 'l': return U'\u250C';
    case 'm': return U'\u2514';
    case 'n': return U'\u253C';
    case 'q': return U'\u2500';
    case 't': return U'\u251C';
    case 'u': return U'\u2524';
    case 'v': return U'\u2534';
    case 'w': return U'\u252C';
    case 'x': return U'\u2502';
    case 'a': return U'\u2592';
    case '`': return U'\u25C6';
    case 'f': return U'\u00B0';
    case 'g': return U'\u00B1';
    case 'y': return U'\u2264';
    case 'z': return U'\u2265';
    case '{': return U'\u03C0';
    case '}': return U'\u00A3';
    case '~': return U'\u00B7';
    default: return static_cast<unsigned char>(character);  // the rest of ASCII stays
  }
}

// Without UTF-8 the glyph's first byte is itself the code point. With UTF-8 the text goes to code
// page 437 and back, so it must convert to exactly one DOS character; otherwise a question mark is
// returned.
char32_t ShownGlyph(const Glyph& glyph, Charset charset) {
  switch (glyph.set) {
    case Glyph::kSolid: return U'\u2588';
    case Glyph::kLineDrawing: return LineDrawingGlyph(glyph.bytes[0]);
    case Glyph::kText: break;
  }
  if (charset != Charset::kUtf8) return static_cast<unsigned char>(glyph.bytes[0]);
  std::string out;
  if (!Utf8ToCp437(glyph.bytes, out) || out.size() != 1) return U'?';
  return Cp437ToUnicode(static_cast<unsigned char>(out[0]));
}

TerminalModel::TerminalModel(int width, int height, ColourDialect dialect, Charset charset)
    : width_(width), height_(height), dialect_(dialect), charset_(charset), cells_(width * height) {}

// Cells lie row after row and the indexes are not checked: at width 80, row 2 column 1 is cell 80.
const ModelCell& TerminalModel::At(int row, int column) const {
  return cells_[(row - 1) * width_ + (column - 1)];
}

std::string TerminalModel::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= width_; ++column) AppendUtf8(text, At(row, column).glyph);
  // For a row of blanks find_last_not_of returns npos, and adding 1 wraps it to 0, so the result
  // is an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Stores one glyph at the cursor with the current attributes and advances. After most failures the
// cell is still written, so the replay goes on; a glyph past the last column is dropped.
void TerminalModel::Put(char32_t glyph) {
  if (pastLastColumn_) {
    ADD_FAILURE() << "a glyph written after the last column without a cursor move";
    return;
  }
  ModelCell& cell = cells_[(row_ - 1) * width_ + (column_ - 1)];
  // Bold raises only the eight basic colours: 3 becomes 11, while the default (-1) and colours
  // that are already bright stay as they are.
  const int shownForeground =
      (bold_ && foreground_ >= 0 && foreground_ < 8) ? foreground_ + 8 : foreground_;
  if (lineDrawing_ && glyph >= 0x5F && glyph <= 0x7E) {
    glyph = LineDrawingGlyph(static_cast<char>(glyph));
    // A result below 0x80 means LineDrawingGlyph had no case for the character and returned it
    // unchanged.
    if (glyph < 0x80) ADD_FAILURE() << "a character of the line-drawing set that no glyph uses";
  }
  if (reverse_) {
    // Only a blank is ever shown reversed: as a solid cell.
    if (glyph != U' ') ADD_FAILURE() << "a glyph other than a blank in reverse video";
    glyph = U'\u2588';
  }
  cell = ModelCell{glyph, shownForeground, background_, blink_};
  if (column_ < width_) {
    ++column_;
  } else {
    // With line wrap on, the next glyph would wrap (and maybe scroll); with it
    // off it would overwrite this cell: either way the writer must move first.
    pastLastColumn_ = true;
  }
}

// Parameters apply from left to right, so a reset in the middle clears what came before it and
// keeps what follows. An empty list counts as a single 0, the reset.
void TerminalModel::Sgr(std::string_view parameters) {
  std::vector<int> numbers = Numbers(parameters);
  if (numbers.empty()) numbers.push_back(0);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int n = numbers[i];
    if (n == 38 || n == 48) {
      // A colour of the 256 table or an RGB one: it must be one that stands
      // for a DOS colour, and shows as that colour.
      int& colour = n == 38 ? foreground_ : background_;
      const int dos = DosColourOfExtended(numbers, i);
      // Backgrounds are limited to DOS colours 0 to 7, since bit 7 of a DOS attribute is read as
      // blink and leaves three bits for the background.
      if (dos < 0 || (n == 48 && dos >= 8)) ADD_FAILURE() << "SGR " << n << " with a colour no DOS colour is";
      colour = dos < 0 ? -1 : ExpectedAnsiColour(dos);
      continue;
    }
    if (n == 0) {
      foreground_ = background_ = -1;
      bold_ = blink_ = reverse_ = false;
    } else if (n == 1) {
      if (dialect_ == ColourDialect::kXterm) ADD_FAILURE() << "bold stands for bright only on the Linux console";
      // Bold is kept apart from the colour and combined with it only in Put, so 1;31 and 31;1 give
      // the same result, and 22 brings back the plain colour.
      bold_ = true;
    } else if (n == 22) {
      bold_ = false;
    } else if (n == 7) {
      reverse_ = true;
    } else if (n == 27) {
      reverse_ = false;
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

// Carries out one control sequence, given without its ESC [ and with the final byte apart.
// Parameters that start with a question mark are private modes; the rest are told apart by the
// final byte.
void TerminalModel::Control(std::string_view parameters, char final) {
  if (!parameters.empty() && parameters[0] == '?') {
    // The conversion stops at the first character that is not a digit, so a request such as
    // "1007$" still gives 1007.
    const int mode = std::stoi(std::string(parameters.substr(1)));
    if (parameters.back() == '$') {
      // A mode request (DECRQM), which a terminal answers: the test answers as it likes.
      if (final != 'p') ADD_FAILURE() << "unexpected private sequence " << parameters << final;
      modeRequests_.push_back(mode);
      return;
    }
    const bool on = final == 'h';
    // Only these three modes can be saved and restored; for others both pointers are null, and a
    // final s or r is reported below as unexpected.
    bool* const saving = mode == 1007   ? &alternateScroll_
                         : mode == 1036 ? &metaSendsEscape_
                         : mode == 2004 ? &bracketedPaste_
                                        : nullptr;
    bool* const saved = mode == 1007   ? &savedAlternateScroll_
                        : mode == 1036 ? &savedMetaSendsEscape_
                        : mode == 2004 ? &savedBracketedPaste_
                                       : nullptr;
    if (saving != nullptr && final == 's') {
      *saved = *saving;
      return;
    }
    if (saving != nullptr && final == 'r') {
      // A restore without a save before it brings back the initial value of the saved copy, unless
      // the terminal was told to keep none.
      if (keepsSavedModes_) *saving = *saved;
      return;
    }
    if (final != 'h' && final != 'l') ADD_FAILURE() << "unexpected private sequence ?" << mode << final;
    if (mode == 1049) alternate_ = on;
    else if (saving != nullptr) *saving = on;
    else if (mode == 25) cursorVisible_ = on;
    else if (mode == 7) wrap_ = on;
    else ADD_FAILURE() << "unexpected mode " << mode;
    return;
  }
  const std::vector<int> numbers = Numbers(parameters);
  switch (final) {
    case 'H': {
      // A missing or zero coordinate means 1, so "5" alone goes to row 5, column 1.
      const int row = numbers.size() >= 1 && numbers[0] > 0 ? numbers[0] : 1;
      const int column = numbers.size() >= 2 && numbers[1] > 0 ? numbers[1] : 1;
      if (row > height_ || column > width_) ADD_FAILURE() << "cursor moved outside: " << row << ';' << column;
      // Clamping after the failure keeps Put's cell index inside the grid for the rest of the
      // replay.
      row_ = std::min(row, height_);
      column_ = std::min(column, width_);
      pastLastColumn_ = false;
      return;
    }
    case 'C': {
      if (pastLastColumn_) ADD_FAILURE() << "a relative move from past the last column";
      const int count = numbers.empty() || numbers[0] == 0 ? 1 : numbers[0];
      if (column_ + count > width_) ADD_FAILURE() << "a forward move beyond the last column";
      column_ = std::min(column_ + count, width_);
      return;
    }
    case 'J':
      if (numbers.size() != 1 || numbers[0] != 2) ADD_FAILURE() << "only the whole screen is cleared";
      // Cleared cells take the current background but the default foreground. CompareWithImage
      // expects a foreground of 0 to 15, so a cell that was only cleared never matches; it has to
      // be written. The cursor stays where it is.
      for (ModelCell& cell : cells_) cell = ModelCell{U' ', -1, background_, false};
      return;
    case 'm':
      Sgr(parameters);
      return;
    case 't':
      if (numbers.size() != 3 || numbers[0] != 8) ADD_FAILURE() << "only the text area's size is asked for";
      if (numbers.size() == 3) resizeRequests_.emplace_back(numbers[1], numbers[2]);
      return;
    case 'c':  // the attributes question changes nothing on the screen
      if (!numbers.empty() && numbers[0] != 0) ADD_FAILURE() << "only the primary attributes are asked for";
      ++attributeQuestions_;
      return;
    default:
      ADD_FAILURE() << "unexpected control sequence final '" << final << "'";
  }
}

// Each pass consumes one whole unit. When the data end inside a unit, the loop breaks with i still
// at its first byte, and the remainder is put in front of the next call's bytes.
void TerminalModel::Feed(std::string_view bytes) {
  std::string data = pending_ + std::string(bytes);
  pending_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    const auto b = static_cast<unsigned char>(data[i]);
    if (b == 0x1B) {
      if (i + 1 >= data.size()) break;
      if (data[i + 1] == '(') {
        // The character set G0: the line-drawing set or ASCII.
        if (i + 2 >= data.size()) break;
        if (data[i + 2] != '0' && data[i + 2] != 'B') ADD_FAILURE() << "unexpected character set " << data[i + 2];
        lineDrawing_ = data[i + 2] == '0';
        i += 3;
        continue;
      }
      if (data[i + 1] != '[') {
        ADD_FAILURE() << "unexpected escape " << data[i + 1];
        i += 2;
        continue;
      }
      // Parameter and intermediate bytes lie below 0x40, so the first byte from 0x40 to 0x7E ends
      // the sequence; for "1007$p" after the question mark that is the p.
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
    } else if (b >= 0x80 && charset_ != Charset::kUtf8) {
      if (charset_ == Charset::kAscii) ADD_FAILURE() << "a byte of the upper half on an ASCII terminal";
      if (b < 0xA0) ADD_FAILURE() << "a Latin-1 control byte " << static_cast<int>(b);
      Put(b);
      ++i;
    } else {
      // The first byte tells the length and supplies the top bits, and each further byte adds six.
      // E2 94 80 starts with 2, becomes 0x94 and then 0x2500, a horizontal line.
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

// Reads the grid through At, which has no range check, so the model must be at least as large as
// the image.
std::string CompareWithImage(const TerminalModel& model, const ScreenImage& image,
                             char32_t (*glyphOf)(unsigned char)) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::uint8_t character = image[CellOffset(row, column)];
      const std::uint8_t attribute = image[CellOffset(row, column) + 1];
      const ModelCell& cell = model.At(row, column);
      // The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink
      // in bit 7. 0x9E is foreground 14, background 1 and blink, expected as ANSI 11 on 4.
      const ModelCell expected{glyphOf(character), ExpectedAnsiColour(attribute & 15),
                               ExpectedAnsiColour((attribute >> 4) & 7), (attribute & 128) != 0};
      if (cell.glyph != expected.glyph || cell.foreground != expected.foreground ||
          cell.background != expected.background || cell.blink != expected.blink) {
        std::ostringstream out;
        // The braces turn the bytes into integers; streamed as they are, they would print as
        // characters.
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
