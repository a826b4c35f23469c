// The one way the packer shows a name on a terminal: what the terminal
// would obey is shown visibly, what a vendor's names hold beyond ASCII is
// kept, and nothing of any input reaches the terminal as a control.
#include "pack/shown_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/case_names.h"

namespace qel::pack {
namespace {

using test::PrintTo;

struct ShownCase {
  const char* label;
  std::string input;
  BeyondAscii beyondAscii;
  std::string shown;
};

class ShownNameTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownNameTest, ShowsWhatATerminalWouldObeyVisibly) {
  EXPECT_EQ(ShownName(GetParam().input, GetParam().beyondAscii), GetParam().shown);
}

constexpr auto kKept = BeyondAscii::kKept;
constexpr auto kEscaped = BeyondAscii::kEscaped;

INSTANTIATE_TEST_SUITE_P(
    Names, ShownNameTest,
    ::testing::Values(
        ShownCase{"PlainPath", "plus/data\\ledger.dat", kKept, "plus/data\\ledger.dat"},
        ShownCase{"Utf8Kept", "plus/caf\u00e9/\u65e5\u672c.txt", kKept, "plus/caf\u00e9/\u65e5\u672c.txt"},
        ShownCase{"Utf8Escaped", "caf\u00e9", kEscaped, "caf\\xC3\\xA9"},
        ShownCase{"RetitleAndClear", "a\x1b]2;owned\x07\x1b[2J", kKept, "a\\x1B]2;owned\\x07\\x1B[2J"},
        ShownCase{"LineBreaksAndTab", "a\nb\rc\td", kKept, "a\\x0Ab\\x0Dc\\x09d"},
        ShownCase{"NulAndDel", std::string("a\0b\x7f", 4), kKept, "a\\x00b\\x7F"},
        ShownCase{"C1AsUtf8", "a\u009b2J", kKept, "a\\u009B2J"},
        ShownCase{"C1AsALoneByte", "a\x9b" "2J", kKept, "a\\x9B2J"},
        ShownCase{"Overlong", "\xc0\xaf", kKept, "\\xC0\\xAF"},
        ShownCase{"Surrogate", "\xed\xa0\x80", kKept, "\\xED\\xA0\\x80"},
        ShownCase{"BeyondUnicode", "\xf4\x90\x80\x80", kKept, "\\xF4\\x90\\x80\\x80"},
        ShownCase{"CutShort", "ok\xe2\x82", kKept, "ok\\xE2\\x82"},
        ShownCase{"RightToLeftOverride", "invoice\u202etxt.exe", kKept, "invoice\\u202Etxt.exe"},
        ShownCase{"ZeroWidthAndByteOrderMark", "a\u200bb\ufeff", kKept, "a\\u200Bb\\uFEFF"},
        ShownCase{"LoneHighBytes", "\xff\x9b", kKept, "\\xFF\\x9B"},
        ShownCase{"ArabicLetterMark", "a\u061cb", kKept, "a\\u061Cb"},
        ShownCase{"TagCharacter", "a\U000E0041b", kKept, "a\\uE0041b"},
        ShownCase{"Noncharacters", "a\ufffe\ufdd0b", kKept, "a\\uFFFE\\uFDD0b"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(ShownNameTest, CutsAfterMaxBytes) {
  EXPECT_EQ(ShownName("abcdefgh", kEscaped, 3), "abc...");
  EXPECT_EQ(ShownName("abc", kEscaped, 3), "abc");
}

// Every name of one or two bytes, and every lead byte before any two more:
// what comes out holds no control character, C0, DEL or C1, in any form.
TEST(ShownNameTest, NoInputReachesATerminalAsAControl) {
  const auto controlFree = [](const std::string& shown) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto byte = static_cast<unsigned char>(shown[i]);
      if (byte < 0x20 || byte == 0x7F) return false;
      // C1 controls: U+0080 to U+009F in UTF-8, and a lone byte of them.
      if (byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0) return false;
      if (byte >= 0x80 && byte <= 0x9F && (i == 0 || static_cast<unsigned char>(shown[i - 1]) < 0x80)) return false;
    }
    return true;
  };
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string name{static_cast<char>(first), static_cast<char>(second)};
      for (const BeyondAscii mode : {kKept, kEscaped}) {
        ASSERT_TRUE(controlFree(ShownName(name, mode))) << first << " " << second;
      }
      for (const char third : {'\x80', '\x9b', '\xbf'}) {
        ASSERT_TRUE(controlFree(ShownName(name + third))) << first << " " << second;
      }
    }
  }
}

TEST(ShownNameTest, AMessageKeepsItsLinesAndShowsTheirControls) {
  EXPECT_EQ(ShownMessage("2 problems:\n  1. \"a\x1b[2J\";\n  2. \"b\r\""),
            "2 problems:\n  1. \"a\\x1B[2J\";\n  2. \"b\\x0D\"");
  EXPECT_EQ(QuotedName("plus/\x07"), "\"plus/\\x07\"");
}

}  // namespace
}  // namespace qel::pack
