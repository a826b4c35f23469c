// Names of the installer's making as the dry run prints them: every byte of
// what is not a printable character as \xHH, the rest as it is.
#include <gtest/gtest.h>

#include <string>

#include "pack/dry_run/shown_text.h"
#include "support/case_names.h"

namespace qel::test {
namespace {

struct NameCase {
  const char* name;
  std::string given;
  std::string shown;
};

const NameCase kNames[] = {
    {"AsciiAsItIs", "/var/tmp/qel.exe", "/var/tmp/qel.exe"},
    {"Utf8AsItIs", "/opt/Stra\xc3\x9f" "e/\xc3\x9c" "bung.txt", "/opt/Stra\xc3\x9f" "e/\xc3\x9c" "bung.txt"},
    {"EscapeAndBell", "a\x1b]0;x\x07" "b", "a\\x1B]0;x\\x07b"},
    {"LineEnds", "a\r\nb", "a\\x0D\\x0Ab"},
    {"Delete", "a\x7f", "a\\x7F"},
    {"C1ControlInUtf8", "a\xc2\x9b" "1m", "a\\xC2\\x9B1m"},
    {"LoneBytes", "\xff\x9b", "\\xFF\\x9B"},
    {"CutShort", "a\xe2\x80", "a\\xE2\\x80"},
    {"Overlong", "\xc0\xaf", "\\xC0\\xAF"},
    {"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
    {"DirectionOverride", "txt.\xe2\x80\xae" "exe", "txt.\\xE2\\x80\\xAEexe"},
    {"Backslash", "a\\b", "a\\\\b"},
};

class ShownNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShownNameTest, ShowsWhatIsNotPrintableAsItsBytes) {
  EXPECT_EQ(pack::ShownName(GetParam().given), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, ShownNameTest, ::testing::ValuesIn(kNames),
                         [](const auto& tried) { return std::string(tried.param.name); });

}  // namespace
}  // namespace qel::test
