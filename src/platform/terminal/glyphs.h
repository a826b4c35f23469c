// How each code page 437 character is drawn on a terminal: as its UTF-8 glyph,
// or, where the locale is not UTF-8, as a Latin-1 letter, a line or shade of
// the VT100 line-drawing set (what terminfo's acsc offers: a single-line frame
// for the double one, a checkerboard for the shades), a solid cell (the full
// block, a blank in reverse video) or a plain ASCII stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal/charset.h"

namespace qel {

struct Glyph {
  enum Set : std::uint8_t {
    kText,         // bytes of the terminal's own character set
    kLineDrawing,  // one byte to be shown in the VT100 line-drawing set (ESC ( 0)
    kSolid,        // a cell filled with the foreground colour
  };
  std::string bytes;
  Set set = kText;
};

using GlyphTable = std::array<Glyph, 256>;

const GlyphTable& Utf8Glyphs();    // 0 and 255 blanks, 1..31 and 127 their symbols
const GlyphTable& Latin1Glyphs();  // Latin-1 bytes where it has the character
const GlyphTable& AsciiGlyphs();   // printable ASCII, line drawing or solid
const GlyphTable& GlyphsFor(Charset charset);

}  // namespace qel
