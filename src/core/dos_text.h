// Byte strings in code page 437.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// A-Z and the seven code page 437 capitals with small forms (Ä Ö Ü É Ñ Å Ç).
char ToLowerDos(char c);
char ToUpperDos(char c);
std::string ToLowerDos(std::string_view text);
std::string ToUpperDos(std::string_view text);

// Leading and trailing blanks removed (blanks only, as BASIC's LTRIM$/RTRIM$).
std::string TrimBlanks(std::string_view text);

// The code point of each code page 437 byte as a display glyph (box drawing,
// blocks, 1..31 and 127 as their symbols; 0 and 255 as blanks).
char32_t Cp437ToUnicode(unsigned char byte);
// The code page 437 byte of a code point, or -1 if it has none.
int UnicodeToCp437(char32_t codePoint);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

std::string Cp437ToUtf8(std::string_view text);
// Fails (returns false) when a character has no code page 437 byte.
bool Utf8ToCp437(std::string_view utf8, std::string& out);

}  // namespace qel
