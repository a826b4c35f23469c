// Golden screens: a screen image kept as readable text in
// tests/golden/<name>.txt and compared cell by cell.
//
// File format (UTF-8, lines ended by LF):
//
//   lines 1-25   the characters of rows 1 to 25, one glyph a cell, 80 a line,
//                each byte shown as its code page 437 glyph (Cp437ToUnicode).
//                Bytes 0 and 255 show as blanks; see the last block. A line
//                may lose trailing blanks (editors strip them): short lines
//                are read as padded with blanks.
//   line 26      "-- attributes --"
//   lines 27-51  the attribute bytes of rows 1 to 25, two upper-case hex
//                digits a cell, 160 digits a line (column c at digits 2c-1, 2c).
//   optional     "-- raw characters --", then one line "ROW COLUMN HH" for
//                every cell whose character byte is 0 or 255 (shown as a blank
//                above), so that the file gives back the image byte for byte.
//
// Set QEL_UPDATE_GOLDEN=1 to (re)write the files instead of comparing, after a
// deliberate change of what a screen looks like.
//
// The files are recorded under the default build settings (the README's
// pictures are drawn from them). A build with other settings is compared
// with the file as that build shows it: WithBuildSettings puts the build's
// version lines where the file shows the defaults.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/screen.h"

namespace qel::test {

// One row (1..25) as 80 glyphs in UTF-8.
std::string ScreenRowText(const ScreenImage& image, int row);
// One row (1..25) as its 80 character bytes, as the screen holds them.
std::string RowText(const ScreenImage& image, int row);
// All 25 rows, each followed by a line feed.
std::string ScreenText(const ScreenImage& image);
// The raw character bytes of count cells from row, column on (clipped at the row end).
std::string ScreenBytes(const ScreenImage& image, int row, int column, int count);
char CharAt(const ScreenImage& image, int row, int column);
std::uint8_t AttributeAt(const ScreenImage& image, int row, int column);

std::string FormatGoldenScreen(const ScreenImage& image);
// The image a golden text describes; nullopt with the reason in *error when
// the text is not in the format above.
std::optional<ScreenImage> ParseGoldenScreen(std::string_view text, std::string* error = nullptr);

// The first maxCells differing cells, one line each with row, column and the
// expected and actual character and attribute; empty when the images are equal.
std::string DescribeScreenDifferences(const ScreenImage& expected, const ScreenImage& actual,
                                      int maxCells = 20);

// True when every build setting has its default value.
bool BuildHasDefaultSettings();
// The recorded screen as this build shows it: every default version line on
// it replaced by the build's own (both have a fixed length, so nothing moves).
ScreenImage WithBuildSettings(ScreenImage recorded);

// Loads directory/<name>.txt as recorded; throws std::runtime_error saying
// what is wrong and what to do when the file is missing or not a golden screen.
ScreenImage LoadGoldenScreenFrom(const std::filesystem::path& directory, std::string_view name);
// Compares with the file as this build shows it. A failure is reported at the
// caller's file and line, which the default arguments take at the call
// (libstdc++'s std::source_location needs a builtin that clang 14 lacks).
void ExpectScreenMatchesIn(const std::filesystem::path& directory, std::string_view name,
                           const ScreenImage& actual, const char* file = __builtin_FILE(),
                           int line = __builtin_LINE());

// tests/golden of the source tree.
inline std::filesystem::path GoldenDirectory() {
#ifdef QEL_SOURCE_DIR
  return std::filesystem::path(QEL_SOURCE_DIR) / "tests" / "golden";
#else
  const char* source = std::getenv("QEL_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "tests" / "golden";
#endif
}

inline ScreenImage LoadGoldenScreen(std::string_view name) {
  return LoadGoldenScreenFrom(GoldenDirectory(), name);
}

inline void ExpectScreenMatches(std::string_view name, const ScreenImage& actual,
                                const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  ExpectScreenMatchesIn(GoldenDirectory(), name, actual, file, line);
}

}  // namespace qel::test
