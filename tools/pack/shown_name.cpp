#include "pack/shown_name.h"

#include <cstdint>
#include <cstdio>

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

// The length of the valid UTF-8 sequence at the start of text and its
// character; 0 when the bytes there are not UTF-8 (overlong forms,
// surrogates and characters beyond U+10FFFF are not).
std::size_t Utf8Sequence(std::string_view text, char32_t& character) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, character = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, character = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, character = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    character = (character << 6) | (next & 0x3Fu);
  }
  if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return 0;
  return length;
}

// C1 controls, and the characters that change the order or the visibility
// of what follows them: zero-width ones, line and paragraph separators,
// bidirectional embeddings, overrides and isolates, the byte order mark.
bool HidesOrControls(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::string ShownName(std::string_view name, BeyondAscii beyondAscii, std::size_t maxBytes) {
  const std::string_view kept = name.substr(0, maxBytes);
  std::string shown;
  for (std::size_t at = 0; at < kept.size();) {
    const auto byte = static_cast<unsigned char>(kept[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += kept[at++];
      continue;
    }
    char32_t character = 0;
    const std::size_t length =
        byte < 0x80 || beyondAscii == BeyondAscii::kEscaped ? 0 : Utf8Sequence(kept.substr(at), character);
    if (length == 0) {
      AppendByte(shown, byte);
      ++at;
    } else if (HidesOrControls(character)) {
      AppendCharacter(shown, character);
      at += length;
    } else {
      shown.append(kept.substr(at, length));
      at += length;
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
