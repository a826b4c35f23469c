// The ANSI writer: turns what the terminal shows into the next screen image
// with as few bytes as it can.
//
// The program draws its own output instead of using curses because curses'
// 8-colour terminfo entries cannot hold the 16 foregrounds x 8 backgrounds with
// blink of the text screen, and because the installer needs exact cells and
// cheap differences: the writer keeps a copy of what the terminal shows and
// sends only the cells that changed, moves the cursor only where the next
// changed cell is not where the cursor already stands, and sets colours and
// the character set (the line-drawing set of terminals that are not UTF-8)
// only when they change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/console/screen.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/glyphs.h"

namespace qel {

// What the writer knows of the terminal.
struct TerminalView {
  ScreenImage cells{};
  bool cellsKnown = false;                 // false: every cell is drawn
  std::optional<std::uint8_t> attribute;   // the colours in force, when known
  bool lineDrawing = false;                // the line-drawing set is shifted in
  int row = 0;                             // the cursor, 1-based in the image; 0 when unknown
  int column = 0;
  int top = 0;                             // terminal rows above the image
  int left = 0;                            // terminal columns left of the image
};

struct WriterStyle {
  const GlyphTable* glyphs = &Utf8Glyphs();
  ColourDialect colours = ColourDialect::kXterm;
};

// The bytes that make the terminal show next in the 80 x 25 cells at
// view.top, view.left; view is brought up to date. Empty when nothing changed.
std::string RenderChanges(TerminalView& view, const ScreenImage& next, const WriterStyle& style);

// The bytes that clear a terminal of width x height to black, the image's
// place included, in the terminal's own character set, and a view that
// knows this (the image's cells then are all drawn by the next RenderChanges).
std::string RenderClearedTerminal(TerminalView& view, int width, int height);

// Where the image stands on a terminal of width x height: centred, a half
// cell left over going above and to the left of it; 0 when it does not fit.
int ImageTop(int height);
int ImageLeft(int width);

// The cursor move to a terminal cell from anywhere: "\x1b[5;12H".
std::string CursorTo(int row, int column);

}  // namespace qel
