// How each code page 437 character is drawn on a terminal: as its UTF-8 glyph,
// or, where the locale cannot show UTF-8, as a plain ASCII stand-in (lines as
// - | = +, blocks and shades as # : .).
#pragma once

#include <array>
#include <string>

namespace qel {

using GlyphTable = std::array<std::string, 256>;

const GlyphTable& Utf8Glyphs();   // 0 and 255 blanks, 1..31 and 127 their symbols
const GlyphTable& AsciiGlyphs();  // one printable ASCII character each

}  // namespace qel
