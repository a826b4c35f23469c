#include "tui/framed_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/dos_colours.h"
#include "tui/box_text.h"
#include "tui/floor_division.h"

namespace qel {
namespace {

constexpr char kTopLeft = '\xC9';             // ╔
constexpr char kHorizontal = '\xCD';          // ═
constexpr char kTopRight = '\xBB';            // ╗
constexpr char kVertical = '\xBA';            // ║
constexpr char kBottomLeft = '\xC8';          // ╚
constexpr char kBottomRight = '\xBC';         // ╝
constexpr std::uint8_t kShadowAttribute = 8;  // dark grey on black

std::string Repeated(char c, int count) {
  return std::string(static_cast<std::size_t>(std::max(count, 0)), c);
}

// The line end after a row is a cursor move, not a console line end: a row on
// row 25 must not scroll the screen (and with it the window) up.
void EndRow(int row) { SetCursor(std::min(row + 1, kScreenRows), 1); }

void PrintBorderRow(int row, int left, int right, char leftCorner, char rightCorner) {
  SetCursor(row, left);
  PrintText(std::string{' ', leftCorner});
  PrintText(Repeated(kHorizontal, right - left - 1));
  PrintText(std::string{rightCorner, ' '});
  EndRow(row);
}

void PrintMiddleRow(int row, int left, int right) {
  const std::string side{' ', kVertical, ' '};
  SetCursor(row, left);
  PrintText(side);
  PrintText(Repeated(' ', right - left - 3));
  PrintText(side);
  EndRow(row);
}

void PrintTitle(int top, int left, int right, std::string_view title) {
  const int length = static_cast<int>(title.size());
  SetCursor(top, left + FloorDivide(right - left, 2) - FloorDivide(length, 2));
  PrintText(" ");
  PrintText(title);
  PrintText(" ");
  EndRow(top);
}

// Lines are the parts between `|` separators; a final `|` ends the last line
// and adds no empty one.
void PrintTextLines(int top, int left, int right, std::string_view text) {
  const std::size_t width = static_cast<std::size_t>(std::max(right - left - 5, 0));
  const std::vector<std::string_view> lines = BoxTextLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 == lines.size() && lines[i].empty()) break;
    const int row = top + 1 + static_cast<int>(i);
    SetCursor(row, left + 4);
    PrintText(lines[i].substr(0, width));
    EndRow(row);
  }
}

// Only attribute bytes change, so the characters under the shadow stay
// readable. Cells off the screen are no cells: they are skipped, never
// wrapped into the next row.
void ShadeCell(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
  WriteScreenByte(CellOffset(row, column) + 1, kShadowAttribute);
}

void DrawShadow(int left, int right, int top, int bottom) {
  for (int row = top + 1; row <= bottom + 1; ++row) {
    ShadeCell(row, left - 2);
    ShadeCell(row, left - 1);
  }
  for (int column = left; column <= right; ++column) ShadeCell(bottom + 1, column);
}

}  // namespace

void DrawFramedWindow(int left, int right, int top, int height, int frameColour, int background,
                      std::string_view text, int textColour, int shadow, std::string_view title) {
  const int bottom = top + height - 1;
  SetColour(frameColour, background);
  PrintBorderRow(top, left, right, kTopLeft, kTopRight);
  if (!title.empty()) PrintTitle(top, left, right, title);
  for (int row = top + 1; row < bottom; ++row) PrintMiddleRow(row, left, right);
  PrintBorderRow(bottom, left, right, kBottomLeft, kBottomRight);

  SetForeground(textColour);
  PrintTextLines(top, left, right, text);

  // A window at the left edge or on the last row would have its shadow cut
  // off, so it gets none at all.
  if (shadow != 0 && left >= 4 && bottom <= kScreenRows - 1) DrawShadow(left, right, top, bottom);
  SetColour(kYellow, kBlue);
}

}  // namespace qel
