// The character set a terminal shows and sends text in, as its locale tells.
#pragma once

#include <cstdint>

namespace qel {

enum class Charset : std::uint8_t {
  kUtf8,    // every code page 437 character as its own glyph
  kLatin1,  // ISO 8859-1: the letters it has as they are, the rest as the kAscii set draws them
  kAscii,   // any other: lines and blocks from the VT100 line-drawing set, ASCII stand-ins for the rest
};

}  // namespace qel
