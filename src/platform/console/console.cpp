#include "platform/console/console.h"

#include <algorithm>
#include <cstring>

#include "platform/console/whole_frame.h"
#include "platform/console/console_state.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

ConsoleState& State() { return CurrentConsole(); }
ScreenImage& Screen() { return CurrentConsole().screen; }

std::uint8_t CurrentAttribute() {
  const ConsoleState& state = State();
  return MakeAttribute(state.foreground, state.background);
}

void FillRow(int row, std::uint8_t attribute) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    const int offset = CellOffset(row, column);
    Screen()[offset] = ' ';
    Screen()[offset + 1] = attribute;
  }
}

// The whole screen moves up one row; the new row 25 is blank in the current colours.
void ScrollUp() {
  ScreenImage& screen = Screen();
  // Source and destination overlap, so this must be memmove. A row is 160 bytes; rows 2 to 25
  // (3,840 bytes) land on rows 1 to 24.
  std::memmove(screen.data(), screen.data() + 160, kScreenBytes - 160);
  FillRow(kScreenRows, CurrentAttribute());
}

void NextLine() {
  ConsoleState& state = State();
  state.wrapPending = false;
  state.column = 1;
  if (state.row == kScreenRows) {
    ScrollUp();
  } else {
    ++state.row;
  }
}

void PutCharacter(std::uint8_t character) {
  ConsoleState& state = State();
  // The held-back scroll must come before the offset is computed, or the character would overwrite
  // the last cell of row 25.
  if (state.wrapPending) NextLine();
  const int offset = CellOffset(state.row, state.column);
  Screen()[offset] = character;
  Screen()[offset + 1] = CurrentAttribute();
  if (state.column < kScreenColumns) {
    ++state.column;
  } else if (state.row < kScreenRows) {
    state.column = 1;
    ++state.row;
  } else {
    state.wrapPending = true;  // scroll only if more text follows
  }
}

void CheckOffset(int offset) {
  if (offset < 0 || offset >= kScreenBytes) RaiseError(kIllegalFunctionCall, ErrorSite::kScreenOffset, "screen offset");
}

}  // namespace

void SetColour(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 7) {
    RaiseError(kIllegalFunctionCall, ErrorSite::kColour, "colour");
  }
  State().foreground = foreground;
  State().background = background;
}

void SetForeground(int foreground) { SetColour(foreground, State().background); }
int CurrentForeground() { return State().foreground; }
int CurrentBackground() { return State().background; }

void ClearScreen() {
  const std::uint8_t attribute = CurrentAttribute();
  for (int row = 1; row <= kScreenRows; ++row) FillRow(row, attribute);
  State().row = 1;
  State().column = 1;
  State().wrapPending = false;
  PresentScreen();
}

void SetCursor(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    RaiseError(kIllegalFunctionCall, ErrorSite::kCursorPosition, "cursor position");
  }
  State().row = row;
  State().column = column;
  State().wrapPending = false;
}

int CursorRow() { return State().row; }
int CursorColumn() { return State().column; }

void PrintText(std::string_view text) {
  if (text.empty()) return;
  const ConsoleState& state = State();
  // At column 71 ten cells are left, 71 to 80. With a wrap pending the column still reads 80
  // although that cell is filled, hence 0.
  const int rest = state.wrapPending ? 0 : kScreenColumns - state.column + 1;
  // The cap only keeps the cast within int for the comparison below; the loop still prints the
  // full text.
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30));
  // Twelve characters at column 71 move to the next line whole; a text of 81 or more starts where
  // the cursor is and wraps cell by cell.
  if (length > rest && length <= kScreenColumns && (state.column > 1 || state.wrapPending)) {
    NextLine();
  }
  for (char c : text) PutCharacter(static_cast<std::uint8_t>(c));
  PresentScreen();
}

void EndLine() {
  NextLine();
  PresentScreen();
}

void TabToColumn(int column) {
  column = std::clamp(column, 1, kScreenColumns);
  ConsoleState& state = State();
  // From column 30, a tab to 20 starts a new line and writes 19 blanks. The target is at most 80,
  // so the blanks never fill the last column.
  if (state.wrapPending || state.column > column) NextLine();
  while (state.column < column) PutCharacter(' ');
  PresentScreen();
}

std::uint8_t ReadScreenByte(int offset) {
  CheckOffset(offset);
  return Screen()[offset];
}

void WriteScreenByte(int offset, std::uint8_t value) {
  CheckOffset(offset);
  Screen()[offset] = value;
  PresentScreen();
}

const ScreenImage& ReadScreenImage() { return Screen(); }

void WriteScreenImage(const ScreenImage& image) {
  // A whole screen put back makes a box go: the box as it last stood (the
  // final percentage, the answer typed) is shown first, and the screen
  // after it at once, before any work that follows.
  PresentScreen(true);
  Screen() = image;
  PresentScreen(true);
}

void PresentScreen(bool urgent) {
  ConsoleState& console = CurrentConsole();
  if (!urgent && DrawingUnderway()) return;
  if (console.frontEnd != nullptr) console.frontEnd->Present(console.screen, urgent);
}

ConsoleState::ConsoleState() {
  for (int offset = 0; offset < kScreenBytes; offset += 2) {
    screen[offset] = ' ';
    screen[offset + 1] = MakeAttribute(7, 0);
  }
}

}  // namespace qel
