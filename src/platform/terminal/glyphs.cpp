#include "platform/terminal/glyphs.h"

#include <string_view>

#include "platform/dos_text.h"

namespace qel {
namespace {

// The ASCII stand-ins, in code page order: the symbols of 1..31, ASCII, then
// the upper half (letters without their accents, lines, blocks, Greek).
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

GlyphTable MakeUtf8Glyphs() {
  GlyphTable table;
  for (int byte = 0; byte < 256; ++byte) {
    AppendUtf8(table[byte], Cp437ToUnicode(static_cast<unsigned char>(byte)));
  }
  return table;
}

GlyphTable MakeAsciiGlyphs() {
  GlyphTable table;
  for (std::size_t byte = 0; byte < 256; ++byte) table[byte] = std::string(1, kAsciiStandIns[byte]);
  return table;
}

}  // namespace

const GlyphTable& Utf8Glyphs() {
  static const GlyphTable table = MakeUtf8Glyphs();
  return table;
}

const GlyphTable& AsciiGlyphs() {
  static const GlyphTable table = MakeAsciiGlyphs();
  return table;
}

}  // namespace qel
