#include "pkunzip/central_name.h"

#include <zlib.h>

#include "core/dos_text.h"

namespace qel::pkunzip {
namespace {

constexpr std::uint16_t kUnicodePathId = 0x7075;

// Bytes below 0x80 stay as they are, so that a control character is still
// seen (and refused) as one; the others become their code page 437 characters.
std::string Cp437NameToUtf8(std::string_view name) {
  std::string utf8;
  utf8.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      AppendUtf8(utf8, Cp437ToUnicode(byte));
    }
  }
  return utf8;
}

// The field's name when it was made for these very name bytes (its CRC-32
// is theirs): a tool that renamed the entry without it leaves it stale.
std::optional<std::string> UnicodePath(const zipseg::CentralEntry& entry) {
  const auto field = zipseg::FindExtraField(entry.extra, kUnicodePathId);
  if (!field || field->size() < 5 || (*field)[0] != 1) return std::nullopt;
  const std::uint32_t nameCrc = (*field)[1] | (*field)[2] << 8 | (*field)[3] << 16 |
                                static_cast<std::uint32_t>((*field)[4]) << 24;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(entry.name.data()), static_cast<uInt>(entry.name.size())));
  if (crc != nameCrc) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(field->data() + 5), field->size() - 5);
}

}  // namespace

bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = codePoint << 6 | (next & 0x3F);
    }
    const char32_t smallest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> HostNameOf(const zipseg::CentralEntry& entry, std::string& why) {
  if ((entry.flags & zipseg::kUtf8NameFlag) != 0) {
    if (IsUtf8(entry.name)) return entry.name;
    why = "its name is marked as UTF-8 and is not";
    return std::nullopt;
  }
  if (std::optional<std::string> unicode = UnicodePath(entry)) {
    if (IsUtf8(*unicode)) return unicode;
    why = "its Unicode name field is not UTF-8";
    return std::nullopt;
  }
  // Zip tools on Unix write the name's bytes as the host holds them (UTF-8)
  // without the mark, as Info-ZIP's zip does: such a name stays as it is.
  if ((entry.madeBy >> 8) == zipseg::kHostUnix && IsUtf8(entry.name)) return entry.name;
  return Cp437NameToUtf8(entry.name);
}

}  // namespace qel::pkunzip
