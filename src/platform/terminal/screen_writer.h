// The ANSI writer: turns what the terminal shows into the next screen image
// with as few bytes as it can.
//
// The program draws its own output instead of using curses because curses'
// 8-colour terminfo entries cannot hold the 16 foregrounds x 8 backgrounds with
// blink of the text screen, and because the installer needs exact cells and
// cheap differences: the writer keeps a copy of what the terminal shows and
// sends only the cells that changed, moves the cursor only where the next
// changed cell is not where the cursor already stands, and sets colours only
// when they change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/screen.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/glyphs.h"

namespace qel {

// What the writer knows of the terminal.
struct TerminalView {
  ScreenImage cells{};
  bool cellsKnown = false;                 // false: every cell is drawn
  std::optional<std::uint8_t> attribute;   // the colours in force, when known
  int row = 0;                             // the cursor, 1-based; 0 when unknown
  int column = 0;
};

struct WriterStyle {
  const GlyphTable* glyphs = &Utf8Glyphs();
  ColourDialect colours = ColourDialect::kXterm;
};

// The bytes that make the terminal show next in the top left 80 x 25 cells;
// view is brought up to date. Empty when nothing changed.
std::string RenderChanges(TerminalView& view, const ScreenImage& next, const WriterStyle& style);

// The cursor move to a cell from anywhere: "\x1b[5;12H".
std::string CursorTo(int row, int column);

}  // namespace qel
