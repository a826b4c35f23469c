#include "tui/line_editor.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/dos_keys.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"

namespace qel {
namespace {

constexpr char kCursorBlock = '\xDB';  // full block of code page 437
constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr int kMoveByTen = 10;

struct Field {
  int column = 1;  // col0
  int row = 1;     // row0
};

struct Cell {
  int row = 1;
  int column = 1;
};

// A field runs on across row ends: index i sits at the linear column
// col0 + i - 1, folded into rows of 80.
Cell CellOfIndex(const Field& field, int index) {
  const int linear = field.column + index - 1;
  return Cell{field.row + (linear - 1) / kScreenColumns, (linear - 1) % kScreenColumns + 1};
}

int Length(const std::string& text) { return static_cast<int>(text.size()); }

char CharacterAt(const std::string& text, int index) {
  return index >= 1 && index <= Length(text) ? text[static_cast<std::size_t>(index - 1)] : ' ';
}

void PutInCell(const Field& field, int index, char character) {
  const Cell cell = CellOfIndex(field, index);
  SetCursor(cell.row, cell.column);
  PrintText(std::string_view(&character, 1));
}

// The text is written cell by cell rather than in one print: the console
// moves a print that does not fit the rest of its row to the next row, which
// would put a field near the right edge out of step with its cells.
void ReprintText(const Field& field, const std::string& text, int trailingBlanks) {
  const int cells = Length(text) + trailingBlanks;
  for (int index = 1; index <= cells; ++index) PutInCell(field, index, CharacterAt(text, index));
}

void ShowCursorBlock(const Field& field, int index) { PutInCell(field, index, kCursorBlock); }

// Puts back what the block covered. The write ends the line, except on the
// last row, where a line end would scroll the whole screen and the field
// with it.
void RewriteCell(const Field& field, const std::string& text, int index) {
  PutInCell(field, index, CharacterAt(text, index));
  if (CellOfIndex(field, index).row < kScreenRows) EndLine();
}

struct Editor {
  Field field;
  std::string& text;
  int maxLen = 0;
  int index = 1;

  int End() const { return Length(text) + 1; }

  void MoveTo(int newIndex) {
    RewriteCell(field, text, index);
    index = newIndex;
    ShowCursorBlock(field, index);
  }

  // Moves when allowed, otherwise refuses the key.
  void MoveOrBeep(bool allowed, int newIndex) {
    if (allowed) {
      MoveTo(newIndex);
    } else {
      Beep();
    }
  }

  void EraseAt(int erasedIndex) {
    text.erase(static_cast<std::size_t>(erasedIndex - 1), 1);
    // Two blanks: one for the cell the text gave up, one for the old block.
    ReprintText(field, text, 2);
  }

  void Backspace() {
    if (index == 1) {
      Beep();
      return;
    }
    EraseAt(index - 1);
    --index;
    ShowCursorBlock(field, index);
  }

  void Delete() {
    if (index == End()) {
      Beep();
      return;
    }
    EraseAt(index);
    ShowCursorBlock(field, index);
  }

  void Insert(char character) {
    // ">=" rather than "==": an initial text longer than the field must not
    // grow further.
    if (Length(text) >= maxLen) {
      Beep();
      return;
    }
    text.insert(static_cast<std::size_t>(index - 1), 1, character);
    ReprintText(field, text, 0);
    ++index;
    ShowCursorBlock(field, index);
  }

  void ExtendedKey(std::uint8_t scanCode) {
    switch (scanCode) {
      case scan::kLeft: MoveOrBeep(index > 1, index - 1); break;
      case scan::kRight: MoveOrBeep(index < End(), index + 1); break;
      case scan::kHome: MoveTo(1); break;
      case scan::kEnd: MoveTo(End()); break;
      case scan::kDelete: Delete(); break;
      // Ctrl+Left and Ctrl+Right jump ten characters, not a word.
      case scan::kCtrlLeft: MoveOrBeep(index > 1, std::max(index - kMoveByTen, 1)); break;
      case scan::kCtrlRight: MoveOrBeep(index < End(), std::min(index + kMoveByTen, End())); break;
      case scan::kUp: MoveOrBeep(index - kScreenColumns >= 1, index - kScreenColumns); break;
      case scan::kDown: MoveOrBeep(index + kScreenColumns <= End(), index + kScreenColumns); break;
      default: break;  // other extended keys do nothing
    }
  }

  // Acts on one key; false when the key was Enter.
  bool Handle(const std::string& key) {
    if (key.size() >= 2 && key[0] == '\0') {
      ExtendedKey(static_cast<std::uint8_t>(key[1]));
      return true;
    }
    if (key.empty()) return true;
    const char character = key[0];
    if (character == kEnter) {
      RewriteCell(field, text, index);
      return false;
    }
    if (character == kBackspace) {
      Backspace();
    } else if (static_cast<unsigned char>(character) >= 32) {
      Insert(character);
    }
    // Other control codes, Esc and Tab among them, are ignored without a beep.
    return true;
  }
};

}  // namespace

std::string EditLine(int col, int row, std::string& text, int maxLen) {
  if (col == 0) col = CursorColumn();
  if (row == 0) row = CursorRow();
  Editor editor{Field{col, row}, text, maxLen};
  ReprintText(editor.field, text, 0);
  editor.index = editor.End();
  ShowCursorBlock(editor.field, editor.index);
  while (editor.Handle(WaitKey())) {
  }
  return text;
}

}  // namespace qel
