/*
 * Converts screen images to readable text and back, and compares a screen with its recorded text.
 * ExpectScreenMatchesIn is where the paths meet: in update mode it formats the image and writes
 * it; otherwise it loads and parses the file, swaps in the build's own version lines and lists the
 * differing cells. A cell is two bytes found through CellOffset, the character and then its
 * attribute. The parsing helpers return false and leave a reason in an optional string, which the
 * loader turns into an exception and the comparison into a test failure.
 */
#include "support/golden_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/dos_text.h"
#include "qel_settings.h"
#include "qel_settings_defaults.h"

namespace qel::test {
namespace {

constexpr std::string_view kAttributeSeparator = "-- attributes --";
constexpr std::string_view kRawSeparator = "-- raw characters --";

// Bytes whose glyph is a blank like byte 32's, so the text alone cannot tell them apart.
bool ShowsAsBlank(std::uint8_t byte) { return byte == 0 || byte == 255; }

std::string Hex(std::uint8_t byte) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte));
  return digits;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The views point into text, so the caller must keep it alive while using them. A final line feed
// adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Dropping the carriage return lets a file whose line ends were changed to CR LF still parse.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The screen glyph of a byte: every byte shows as its symbol, control codes included.
std::string Glyph(std::uint8_t byte) {
  std::string out;
  AppendUtf8(out, Cp437ToUnicode(byte));
  return out;
}

// The byte each screen glyph stands for. Bytes 0 and 255 share byte 32's
// blank and are left out; the raw-character block names them.
const std::map<char32_t, std::uint8_t>& GlyphBytes() {
  // Built on first use and then shared by later calls. If two bytes had the same glyph, emplace
  // would keep the lower one.
  static const std::map<char32_t, std::uint8_t> bytes = [] {
    std::map<char32_t, std::uint8_t> map;
    for (int byte = 1; byte < 255; ++byte) {
      map.emplace(Cp437ToUnicode(static_cast<unsigned char>(byte)),
                  static_cast<std::uint8_t>(byte));
    }
    return map;
  }();
  return bytes;
}

// Screen glyphs in UTF-8 back to bytes; false on a malformed sequence or a
// character that is no glyph of the screen.
bool GlyphsToBytes(std::string_view utf8, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many continuation bytes follow. Four-byte sequences and stray
    // continuation bytes give -1, as the glyphs of code page 437 need at most three bytes.
    const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : -1;
    // The last continuation byte must lie inside the text, or the loop below would read past its
    // end.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) return false;
    char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1Fu) : (lead & 0x0Fu);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 95 90 starts as 2, becomes 0x95 and ends as
      // 0x2550.
      cp = (cp << 6) | (next & 0x3Fu);
    }
    i += static_cast<std::size_t>(extra) + 1;
    const auto found = GlyphBytes().find(cp);
    if (found == GlyphBytes().end()) return false;
    out += static_cast<char>(found->second);
  }
  return true;
}

std::string CellDescription(const ScreenImage& image, int offset) {
  const std::uint8_t character = image[offset];
  return "'" + Glyph(character) + "' (" + Hex(character) + ") attribute " + Hex(image[offset + 1]);
}

// Always returns false, so a parser can record its reason and give up in one statement; a null
// error means the caller wants no reason.
bool Fail(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return false;
}

bool ParseCharacterRow(std::string_view line, int row, ScreenImage& image, std::string* error) {
  std::string bytes;
  if (!GlyphsToBytes(line, bytes)) {
    return Fail(error, "row " + std::to_string(row) + " holds a character that is no screen glyph");
  }
  // Counted after decoding, because a glyph may take up to three bytes of UTF-8 and the line's own
  // length says nothing about its cells.
  if (bytes.size() > kScreenColumns) {
    return Fail(error, "row " + std::to_string(row) + " has " + std::to_string(bytes.size()) +
                           " characters, more than 80");
  }
  // Gives back the trailing blanks an editor may have stripped. Cells that held 0 or 255 also
  // become byte 32 here, until ParseRawCell corrects them.
  bytes.resize(kScreenColumns, ' ');
  for (int column = 1; column <= kScreenColumns; ++column) {
    image[CellOffset(row, column)] = static_cast<std::uint8_t>(bytes[column - 1]);
  }
  return true;
}

bool ParseAttributeRow(std::string_view line, int row, ScreenImage& image, std::string* error) {
  // Unlike a character row, an attribute row is never padded: its digits are found by position, so
  // the length must be exact.
  if (line.size() != 2 * kScreenColumns) {
    return Fail(error, "attribute row " + std::to_string(row) + " has " +
                           std::to_string(line.size()) + " hex digits, not 160");
  }
  for (int column = 1; column <= kScreenColumns; ++column) {
    const int high = HexDigit(line[2 * (column - 1)]);
    const int low = HexDigit(line[2 * (column - 1) + 1]);
    if (high < 0 || low < 0) {
      return Fail(error, "attribute row " + std::to_string(row) + " column " +
                             std::to_string(column) + " is not two hex digits");
    }
    // The attribute is the second byte of its cell, hence the 1; the digits "1F" give 1 * 16 + 15
    // = 31.
    image[CellOffset(row, column) + 1] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

bool ParseRawCell(std::string_view line, ScreenImage& image, std::string* error) {
  std::istringstream in{std::string(line)};
  int row = 0, column = 0;
  std::string hex;
  in >> row >> column >> hex;
  // A missing or non-numeric field leaves the stream failed. The size of hex is tested before its
  // digits are indexed, and the ranges keep CellOffset inside the image.
  if (!in || row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns ||
      hex.size() != 2 || HexDigit(hex[0]) < 0 || HexDigit(hex[1]) < 0) {
    return Fail(error, "raw character line \"" + std::string(line) +
                           "\" is not ROW COLUMN HH with row 1-25 and column 1-80");
  }
  image[CellOffset(row, column)] =
      static_cast<std::uint8_t>(HexDigit(hex[0]) * 16 + HexDigit(hex[1]));
  return true;
}

// Puts `to` wherever the image shows `from`, a text of the same length.
void ReplaceShownText(ScreenImage& image, std::string_view from, std::string_view to) {
  const int length = static_cast<int>(from.size());
  for (int row = 1; row <= kScreenRows; ++row) {
    // The last start column leaves room for the whole text: a length of 10 stops at column 71, so
    // ScreenBytes is not clipped here.
    for (int column = 1; column + length - 1 <= kScreenColumns; ++column) {
      if (ScreenBytes(image, row, column, length) != from) continue;
      for (int i = 0; i < length; ++i) {
        image[CellOffset(row, column + i)] = static_cast<std::uint8_t>(to[i]);
      }
    }
  }
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  // Lets a first recording go into a directory that does not exist yet.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write golden screen " + path.string());
}

}  // namespace

std::string ScreenRowText(const ScreenImage& image, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    // The UTF-8 result has a varying number of bytes per cell, so it suits display; use RowText to
    // index by column.
    AppendUtf8(text, Cp437ToUnicode(image[CellOffset(row, column)]));
  }
  return text;
}

std::string RowText(const ScreenImage& image, int row) {
  return ScreenBytes(image, row, 1, kScreenColumns);
}

std::string ScreenText(const ScreenImage& image) {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) text += ScreenRowText(image, row) + "\n";
  return text;
}

std::string ScreenBytes(const ScreenImage& image, int row, int column, int count) {
  std::string bytes;
  // Clipping at the row end means the result can be shorter than count: column 78 with a count of
  // 5 gives three bytes.
  for (int c = column; c < column + count && c <= kScreenColumns; ++c) {
    bytes += static_cast<char>(image[CellOffset(row, c)]);
  }
  return bytes;
}

char CharAt(const ScreenImage& image, int row, int column) {
  return static_cast<char>(image[CellOffset(row, column)]);
}

std::uint8_t AttributeAt(const ScreenImage& image, int row, int column) {
  return image[CellOffset(row, column) + 1];
}

// Must stay the inverse of ParseGoldenScreen: a change to the order of blocks, the separators or
// the digits has to be made in both.
std::string FormatGoldenScreen(const ScreenImage& image) {
  std::string text = ScreenText(image);
  text += std::string(kAttributeSeparator) + "\n";
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      text += Hex(image[CellOffset(row, column) + 1]);
    }
    text += "\n";
  }
  // Gathered apart so that the separator is written only when at least one cell needs an entry.
  std::string raw;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::uint8_t character = image[CellOffset(row, column)];
      if (ShowsAsBlank(character)) {
        raw += std::to_string(row) + " " + std::to_string(column) + " " + Hex(character) + "\n";
      }
    }
  }
  if (!raw.empty()) text += std::string(kRawSeparator) + "\n" + raw;
  return text;
}

std::optional<ScreenImage> ParseGoldenScreen(std::string_view text, std::string* error) {
  const std::vector<std::string_view> lines = SplitLines(text);
  // Two blocks of 25 rows and the separator make 51 lines, so this is also the zero-based index of
  // the first line after the attributes.
  const std::size_t attributesEnd = 2 * kScreenRows + 1;
  // The size is tested first, which makes the fixed indexes here and in the row loop valid.
  if (lines.size() < attributesEnd || lines[kScreenRows] != kAttributeSeparator) {
    Fail(error, "expected 25 rows of characters, the line \"" + std::string(kAttributeSeparator) +
                    "\" and 25 rows of attributes");
    return std::nullopt;
  }
  ScreenImage image{};
  for (int row = 1; row <= kScreenRows; ++row) {
    if (!ParseCharacterRow(lines[row - 1], row, image, error)) return std::nullopt;
    // The separator sits at index 25, so attribute row 1 is at index 26 and row 25 at index 50.
    if (!ParseAttributeRow(lines[kScreenRows + row], row, image, error)) return std::nullopt;
  }
  std::size_t next = attributesEnd;
  if (next < lines.size() && lines[next] == kRawSeparator) {
    // Runs after the character rows are stored, since they would overwrite these cells with plain
    // blanks. An empty line ends the block.
    for (++next; next < lines.size() && !lines[next].empty(); ++next) {
      if (!ParseRawCell(lines[next], image, error)) return std::nullopt;
    }
  }
  // Blank lines at the end are tolerated, but other text is rejected so that a misplaced or
  // misspelled block is not silently ignored.
  for (; next < lines.size(); ++next) {
    if (!lines[next].empty()) {
      // The index is zero-based, while the message counts lines from 1 as an editor does.
      Fail(error, "unexpected line " + std::to_string(next + 1) + " after the attributes");
      return std::nullopt;
    }
  }
  return image;
}

std::string DescribeScreenDifferences(const ScreenImage& expected, const ScreenImage& actual,
                                      int maxCells) {
  std::string report;
  int differing = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int offset = CellOffset(row, column);
      // A cell differs when either byte does, so a change of colour alone is reported too.
      const bool same =
          expected[offset] == actual[offset] && expected[offset + 1] == actual[offset + 1];
      if (same) continue;
      // Counting goes on past maxCells while the listing stops, so the closing line can give the
      // exact rest: 25 differing cells with a limit of 20 end in "5 more".
      if (++differing <= maxCells) {
        report += "  row " + std::to_string(row) + ", column " + std::to_string(column) +
                  ": expected " + CellDescription(expected, offset) + ", actual " +
                  CellDescription(actual, offset) + "\n";
      }
    }
  }
  if (differing > maxCells) {
    report += "  ... and " + std::to_string(differing - maxCells) + " more differing cells\n";
  }
  return report;
}

// Compares values, so a setting given explicitly but equal to its default still counts as default.
bool BuildHasDefaultSettings() {
  namespace defaults = settings::defaults;
  return settings::kDefaultVersionLine == defaults::kDefaultVersionLine &&
         settings::kPlusVersionLine == defaults::kPlusVersionLine &&
         settings::kSupportEmail == defaults::kSupportEmail &&
         settings::kSubtractKey == defaults::kSubtractKey && settings::kXorKey == defaults::kXorKey;
}

ScreenImage WithBuildSettings(ScreenImage recorded) {
  // ReplaceShownText copies as many characters as the default has, so a shorter line would be read
  // past its end and a longer one cut. Checking the sizes here stops the build instead.
  static_assert(settings::kDefaultVersionLine.size() == settings::defaults::kDefaultVersionLine.size());
  static_assert(settings::kPlusVersionLine.size() == settings::defaults::kPlusVersionLine.size());
  ReplaceShownText(recorded, settings::defaults::kDefaultVersionLine, settings::kDefaultVersionLine);
  ReplaceShownText(recorded, settings::defaults::kPlusVersionLine, settings::kPlusVersionLine);
  return recorded;
}

ScreenImage LoadGoldenScreenFrom(const std::filesystem::path& directory, std::string_view name) {
  const std::filesystem::path path = directory / (std::string(name) + ".txt");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("golden screen " + path.string() +
                             " does not exist; run the test with QEL_UPDATE_GOLDEN=1 to write it, "
                             "then check the picture before committing it");
  }
  // Read in binary mode, so the parser sees the bytes as stored and deals with line ends itself.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  std::optional<ScreenImage> image = ParseGoldenScreen(text, &error);
  if (!image) {
    throw std::runtime_error("golden screen " + path.string() + " is damaged: " + error +
                             "; mend it by hand or rewrite it with QEL_UPDATE_GOLDEN=1");
  }
  // Returned as recorded, still with the default version lines; a caller comparing it with a live
  // screen applies WithBuildSettings first.
  return *image;
}

void ExpectScreenMatchesIn(const std::filesystem::path& directory, std::string_view name,
                           const ScreenImage& actual, const char* file, int line) {
  const char* update = std::getenv("QEL_UPDATE_GOLDEN");
  // Just the value "1" turns on writing; an unset variable or another value such as "0" compares
  // as usual.
  if (update != nullptr && std::string_view(update) == "1") {
    // Recording here would put this build's own settings into the shared files. Other directories
    // may be written from any build.
    if (!BuildHasDefaultSettings() && directory == GoldenDirectory()) {
      ADD_FAILURE_AT(file, line) << "golden screens are recorded under the default build settings; "
                                    "rewrite them in a build configured without -DQEL_... settings";
      return;
    }
    const std::filesystem::path path = directory / (std::string(name) + ".txt");
    WriteFile(path, FormatGoldenScreen(actual));
    std::fprintf(stderr, "golden screen written: %s\n", path.string().c_str());
    // Returns without comparing, so an update run reports no difference from the old file.
    return;
  }
  ScreenImage expected;
  try {
    expected = WithBuildSettings(LoadGoldenScreenFrom(directory, name));
  } catch (const std::runtime_error& problem) {
    // A missing or damaged file becomes a failure at the caller's line. The return matters, as
    // expected holds no recorded screen at this point.
    ADD_FAILURE_AT(file, line) << problem.what();
    return;
  }
  const std::string differences = DescribeScreenDifferences(expected, actual);
  if (differences.empty()) return;
  // The whole actual screen follows the list of cells, because that list is cut at its default
  // limit and shows no context.
  ADD_FAILURE_AT(file, line)
      << "the screen differs from golden screen \"" << name << "\":\n"
      << differences << "the actual screen:\n"
      << ScreenText(actual)
      << "if the change is deliberate, run the test with QEL_UPDATE_GOLDEN=1 to rewrite the file";
}

}  // namespace qel::test
