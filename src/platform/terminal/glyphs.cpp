#include "platform/terminal/glyphs.h"

#include <string_view>

#include "core/dos_text.h"

namespace qel {
namespace {

// The ASCII stand-ins, in code page order: the symbols of 1..31, ASCII, then
// the upper half (letters without their accents, Greek, signs). Lines, shades
// and the full block come from the line-drawing set instead.
constexpr std::string_view kAsciiStandIns =
    " oo*****#o#mfdd*><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    ".:#|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><||/~o..Vn2# ";
static_assert(kAsciiStandIns.size() == 256);

// The line-drawing set's letter for each line, corner, tee and cross of code
// page 437 (179..218), double lines as single ones: j k l m corners, q and x
// lines, t u v w tees, n the cross.
constexpr std::string_view kLineLetters =
    "xuuukkuxkjjjkmvwtqntt"  // 179..199
    "mlvwtqnvvwwmmllnnjl";   // 200..218
static_assert(kLineLetters.size() == 218 - 179 + 1);

constexpr unsigned char kFullBlock = 219;

// Signs the line-drawing set has besides its lines.
char LineDrawingSign(unsigned char byte) {
  switch (byte) {
    case 4: return '`';                      // diamond
    case 176: case 177: case 178: return 'a';  // the shades: a checkerboard
    case 156: return '}';                    // pound sign
    case 227: return '{';                    // pi
    case 241: return 'g';                    // plus or minus
    case 242: return 'z';                    // greater or equal
    case 243: return 'y';                    // less or equal
    case 248: return 'f';                    // degree
    case 249: case 250: return '~';          // middle dots
    default: return '\0';
  }
}

GlyphTable MakeUtf8Glyphs() {
  GlyphTable table;
  for (int byte = 0; byte < 256; ++byte) {
    AppendUtf8(table[byte].bytes, Cp437ToUnicode(static_cast<unsigned char>(byte)));
  }
  return table;
}

GlyphTable MakeAsciiGlyphs() {
  GlyphTable table;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const auto character = static_cast<unsigned char>(byte);
    if (character >= 179 && character <= 218) {
      table[byte] = Glyph{std::string(1, kLineLetters[character - 179]), Glyph::kLineDrawing};
    } else if (character == kFullBlock) {
      table[byte] = Glyph{" ", Glyph::kSolid};
    } else if (const char sign = LineDrawingSign(character); sign != '\0') {
      table[byte] = Glyph{std::string(1, sign), Glyph::kLineDrawing};
    } else {
      table[byte] = Glyph{std::string(1, kAsciiStandIns[byte]), Glyph::kText};
    }
  }
  return table;
}

GlyphTable MakeLatin1Glyphs() {
  GlyphTable table = MakeAsciiGlyphs();
  for (int byte = 128; byte < 256; ++byte) {
    const char32_t codePoint = Cp437ToUnicode(static_cast<unsigned char>(byte));
    if (codePoint >= 0xA0 && codePoint <= 0xFF) {
      table[byte] = Glyph{std::string(1, static_cast<char>(codePoint)), Glyph::kText};
    }
  }
  return table;
}

}  // namespace

const GlyphTable& Utf8Glyphs() {
  static const GlyphTable table = MakeUtf8Glyphs();
  return table;
}

const GlyphTable& Latin1Glyphs() {
  static const GlyphTable table = MakeLatin1Glyphs();
  return table;
}

const GlyphTable& AsciiGlyphs() {
  static const GlyphTable table = MakeAsciiGlyphs();
  return table;
}

const GlyphTable& GlyphsFor(Charset charset) {
  switch (charset) {
    case Charset::kUtf8: return Utf8Glyphs();
    case Charset::kLatin1: return Latin1Glyphs();
    case Charset::kAscii: break;
  }
  return AsciiGlyphs();
}

}  // namespace qel
