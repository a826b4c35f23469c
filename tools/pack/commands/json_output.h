// What show, verify and contents print for scripts with --json: one JSON
// object on standard output, its fields in a fixed order. Strings are UTF-8:
// a byte that is not UTF-8 becomes U+FFFD, and every character a terminal
// would obey or hide (controls, bidirectional marks, ...) is written as a
// \u escape, so the object is as safe on a terminal as the text output.
//
// Written here rather than with a JSON library: the packer only ever writes
// a few flat objects, and this keeps the kit free of another build
// dependency for the vendor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::pack {

// bytes as a JSON string, quotes included.
std::string JsonString(std::string_view bytes);

// The elements (each already JSON) as an array.
std::string JsonArray(const std::vector<std::string>& elements);

// Strings as an array of JSON strings.
std::string JsonStrings(const std::vector<std::string>& strings);

// An object, its fields in the order they are added.
class JsonObject {
 public:
  JsonObject& Text(std::string_view key, std::string_view value);
  JsonObject& OptionalText(std::string_view key, const std::optional<std::string>& value);  // null when none
  JsonObject& Number(std::string_view key, std::uint64_t value);
  JsonObject& Flag(std::string_view key, bool value);
  JsonObject& Json(std::string_view key, std::string json);  // an array or object made already
  std::string Serialized() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Writes the object and a line end to standard output.
void PrintJson(const JsonObject& object);

}  // namespace qel::pack
