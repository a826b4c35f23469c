#include "pack/shown_name.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>

namespace qel::pack {
namespace {

void AppendByte(std::string& out, unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

void AppendCharacter(std::string& out, char32_t character) {
  char text[12];
  std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(character));
  out += text;
}

// Characters with no glyph that change how the text around them shows.
constexpr std::pair<char32_t, char32_t> kInvisible[] = {
    {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F},
};

}  // namespace

Utf8Character ReadUtf8(std::string_view bytes) {
  Utf8Character read;
  if (bytes.empty()) return read;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t codePoint = 0;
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
    if (i >= bytes.size()) return {Utf8Character::Kind::kCutShort, 0, 1};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return read;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < least || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return read;
  return {Utf8Character::Kind::kCharacter, codePoint, length};
}

bool IsPrintable(char32_t codePoint) {
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) return false;
  if ((codePoint & 0xFFFE) == 0xFFFE) return false;  // the noncharacters U+xxFFFE and U+xxFFFF
  if (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) return false;  // and the block of them
  return std::none_of(std::begin(kInvisible), std::end(kInvisible), [codePoint](const auto& range) {
    return codePoint >= range.first && codePoint <= range.second;
  });
}

std::string ShownName(std::string_view name, BeyondAscii beyondAscii, std::size_t maxBytes) {
  const std::string_view kept = name.substr(0, maxBytes);
  std::string shown;
  for (std::size_t at = 0; at < kept.size();) {
    const auto byte = static_cast<unsigned char>(kept[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += kept[at++];
      continue;
    }
    const Utf8Character read =
        byte < 0x80 || beyondAscii == BeyondAscii::kEscaped ? Utf8Character{} : ReadUtf8(kept.substr(at));
    if (read.kind != Utf8Character::Kind::kCharacter) {
      AppendByte(shown, byte);
      ++at;
    } else if (!IsPrintable(read.codePoint)) {
      AppendCharacter(shown, read.codePoint);
      at += read.length;
    } else {
      shown.append(kept.substr(at, read.length));
      at += read.length;
    }
  }
  if (name.size() > kept.size()) shown += "...";
  return shown;
}

std::string QuotedName(std::string_view name) { return "\"" + ShownName(name) + "\""; }

std::string ShownMessage(std::string_view message) {
  std::string shown;
  for (;;) {
    const std::size_t end = message.find('\n');
    shown += ShownName(message.substr(0, end));
    if (end == std::string_view::npos) return shown;
    shown += '\n';
    message.remove_prefix(end + 1);
  }
}

}  // namespace qel::pack
