#include "pack/commands/json_output.h"

#include <cstdio>

#include "pack/shown_name.h"

namespace qel::pack {
namespace {

void AppendEscape(std::string& out, char32_t unit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 15];
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  while (!bytes.empty()) {
    const Utf8Character read = ReadUtf8(bytes);
    const std::string_view character = bytes.substr(0, read.length);
    bytes.remove_prefix(read.length);
    if (read.kind != Utf8Character::Kind::kCharacter) {
      AppendEscape(out, 0xFFFD);
      continue;
    }
    const char32_t code = read.codePoint;
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (IsPrintable(code)) {
      out += character;
    } else if (code > 0xFFFF) {
      // Beyond the basic plane a \u escape is a surrogate pair.
      const char32_t offset = code - 0x10000;
      AppendEscape(out, 0xD800 + (offset >> 10));
      AppendEscape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      AppendEscape(out, code);
    }
  }
  return out + "\"";
}

std::string JsonArray(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) out += (i == 0 ? "" : ",") + elements[i];
  return out + "]";
}

std::string JsonStrings(const std::vector<std::string>& strings) {
  std::vector<std::string> elements;
  for (const std::string& text : strings) elements.push_back(JsonString(text));
  return JsonArray(elements);
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
  return Json(key, JsonString(value));
}

JsonObject& JsonObject::OptionalText(std::string_view key, const std::optional<std::string>& value) {
  return Json(key, value ? JsonString(*value) : "null");
}

JsonObject& JsonObject::Number(std::string_view key, std::uint64_t value) {
  return Json(key, std::to_string(value));
}

JsonObject& JsonObject::Flag(std::string_view key, bool value) { return Json(key, value ? "true" : "false"); }

JsonObject& JsonObject::Json(std::string_view key, std::string json) {
  fields_.emplace_back(std::string(key), std::move(json));
  return *this;
}

std::string JsonObject::Serialized() const {
  std::string out = "{";
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    out += (i == 0 ? "" : ",") + JsonString(fields_[i].first) + ":" + fields_[i].second;
  }
  return out + "}";
}

void PrintJson(const JsonObject& object) { std::printf("%s\n", object.Serialized().c_str()); }

}  // namespace qel::pack
