/*
 * Decodes UTF-8 one character at a time and turns names into text that can be printed. ShownName
 * walks a name by the length ReadUtf8 reports, asks IsPrintable about each decoded character, then
 * copies it or escapes its bytes. A failed read covers one byte, so decoding resumes at the very
 * next one. Nothing is kept between calls.
 */
#include "pack/dry_run/shown_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace qel::pack {
namespace {

// Characters with no glyph that change how the text around them shows: the
// direction marks, embeddings, overrides and isolates, the invisible
// joiners and separators, the byte-order mark, the tag characters.
constexpr std::pair<char32_t, char32_t> kInvisible[] = {
    {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},   {0xE0000, 0xE007F},
};

}  // namespace

Utf8Character ReadUtf8(std::string_view bytes) {
  Utf8Character read;
  if (bytes.empty()) return read;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t codePoint = 0;
  // Smallest code point that needs this length: C0 AF decodes to 0x2F, below 0x80, and is refused.
  char32_t least = 0;
  if (lead < 0x80) {
    return {Utf8Character::Kind::kCharacter, lead, 1};
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, least = 0x10000;
  } else {
    return read;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Reached only while the bytes so far fit: E2 82 at the end is cut short, but E2 41 is invalid
    // at once.
    if (i >= bytes.size()) return {Utf8Character::Kind::kCutShort, 0, 1};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return read;
    // E2 82 AC gives 0x2, 0x82, then 0x20AC.
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode are no characters.
  if (codePoint < least || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return read;
  return {Utf8Character::Kind::kCharacter, codePoint, length};
}

bool IsPrintable(char32_t codePoint) {
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) return false;
  // The mask drops the plane and the lowest bit, so U+1FFFF matches too.
  if ((codePoint & 0xFFFE) == 0xFFFE) return false;  // the noncharacters U+xxFFFE and U+xxFFFF
  return std::none_of(std::begin(kInvisible), std::end(kInvisible), [codePoint](const auto& range) {
    return codePoint >= range.first && codePoint <= range.second;
  });
}

std::string ShownName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  while (!name.empty()) {
    const Utf8Character read = ReadUtf8(name);
    const std::size_t length = std::min(read.length, name.size());
    if (read.kind == Utf8Character::Kind::kCharacter && IsPrintable(read.codePoint)) {
      // Doubled so that a literal \x41 in a name differs from an escaped byte.
      if (read.codePoint == '\\') shown += '\\';
      shown.append(name.substr(0, length));
    } else {
      for (const char byte : name.substr(0, length)) {
        // A negative char would index before kHex.
        const auto value = static_cast<unsigned char>(byte);
        shown += "\\x";
        shown += kHex[value >> 4];
        shown += kHex[value & 0x0F];
      }
    }
    name.remove_prefix(length);
  }
  return shown;
}

}  // namespace qel::pack
