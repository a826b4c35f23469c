// The JSON the packer prints for scripts: strings any JSON reader takes and
// no terminal obeys, fields in the order they were added.
#include <gtest/gtest.h>

#include <string>

#include "pack/commands/json_output.h"

namespace qel::test {
namespace {

using pack::JsonObject;
using pack::JsonString;

TEST(JsonOutputTest, EscapesWhatJsonAndTerminalsNeedAndKeepsTheRest) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string json;
  };
  // The surrogate pair is worked out from f3 a0 80 81, which is U+E0001: less 0x10000 that leaves
  // 0xD0001, whose upper ten bits give 0xD800 + 0x340 = 0xDB40 and whose lower ten give 0xDC00 + 1
  // = 0xDC01. Some literals are split before a "b" because the hex escape would otherwise take
  // that letter as one more digit.
  const Case cases[] = {
      {"plain", "plus/qel.mgm", "\"plus/qel.mgm\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line end and tab", "a\nb\tc", "\"a\\nb\\tc\""},
      {"escape and DEL", "\x1b]0;x\x7f", "\"\\u001b]0;x\\u007f\""},
      {"a C1 control", "\xc2\x9b", "\"\\u009b\""},
      {"beyond ASCII kept", "\xc3\x86r\xc3\xb8.txt", "\"\xc3\x86r\xc3\xb8.txt\""},
      {"a right-to-left override", "a\xe2\x80\xae" "b", "\"a\\u202eb\""},
      {"a tag character, as a surrogate pair", "\xf3\xa0\x80\x81", "\"\\udb40\\udc01\""},
      {"a byte that is not UTF-8", "a\xff" "b", "\"a\\ufffdb\""},
      {"a character cut short", "a\xc3", "\"a\\ufffd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.label;
}

TEST(JsonOutputTest, WritesFieldsInOrderWithNullForWhatIsMissing) {
  // The number is 2^64 - 1, which a double cannot hold exactly, so its digits must come from the
  // integer itself.
  const std::string object = JsonObject()
                                 .Text("file", "a \"b\"")
                                 .Number("size", 18446744073709551615u)
                                 .Flag("sound", false)
                                 .OptionalText("checksum", std::nullopt)
                                 .Json("proof", pack::JsonStrings({"x", "y"}))
                                 .Json("none", pack::JsonArray({}))
                                 .Serialized();
  // Comparing the whole string fixes the order and the absence of white space, and tells a missing
  // text (null) from an empty array ([]).
  EXPECT_EQ(object,
            "{\"file\":\"a \\\"b\\\"\",\"size\":18446744073709551615,\"sound\":false,\"checksum\":null,"
            "\"proof\":[\"x\",\"y\"],\"none\":[]}");
}

}  // namespace
}  // namespace qel::test
