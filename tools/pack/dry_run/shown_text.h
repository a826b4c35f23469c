// Text of the installer's making, as the dry run shows it to the vendor: the
// cells of its screen and the names of the files it wrote. Nothing that is
// not printable reaches the vendor's terminal (a control character, a byte
// that is no UTF-8, a character that turns the text's direction); each such
// character is shown by a visible stand-in.
//
// The packer's shared room is to get one function that escapes every name a
// subcommand prints; ShownName stands in for it in the dry run until then.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::pack {

// The UTF-8 character at the start of bytes: its code point and length.
struct Utf8Character {
  enum class Kind { kCharacter, kInvalid, kCutShort } kind = Kind::kInvalid;
  char32_t codePoint = 0;
  std::size_t length = 1;  // bytes taken: the character's, or 1 for an invalid byte
};
Utf8Character ReadUtf8(std::string_view bytes);

// A character a terminal shows as a glyph of its own, moving nothing else.
bool IsPrintable(char32_t codePoint);

// The stand-in of a screen cell that holds no printable character.
inline constexpr std::string_view kStandInCell = "\xEF\xBF\xBD";  // U+FFFD

// name with every byte of a character that is not printable as \xHH and a
// backslash as \\, so that the name shown says which bytes it has.
std::string ShownName(std::string_view name);

}  // namespace qel::pack
