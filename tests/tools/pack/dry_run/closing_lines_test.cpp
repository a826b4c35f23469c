// The installer's closing lines, found in what it wrote to the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/dry_run/closing_lines.h"

namespace qel::test {
namespace {

using Lines = std::vector<std::string>;

// Runs pack::ClosingLines over captured terminal output, where ESC[?1049h enters the alternate
// screen and ESC[?1049l returns to the main one. Text before the last return is dropped, so
// "first" goes and "second" stays; output with no return at all gives no lines.
TEST(ClosingLinesTest, TakesWhatFollowsTheLastReturnToTheMainScreen) {
  struct Case {
    const char* label;
    std::string output;
    // Expected without line ends or escape sequences; empty when only blanks and sequences follow
    // the return.
    Lines lines;
  };
  // A hex escape takes in every hex digit after it, so the text right after \x07 must not start
  // with 0-9 or a-f.
  const Case cases[] = {
      {"a damaged copy",
       "\x1b[?1049h\x1b[2J\x1b[5;10Hmenu\x1b[?1049l\x1b[?25h\x1b[0mupgr62.exe is damaged: get a fresh copy\r\n",
       {"upgr62.exe is damaged: get a fresh copy"}},
      {"a message wrapped over lines, blank lines dropped",
       "\x1b[?1049lAn error occurred while performing the upgrade. Please\r\ncontact me at help@x.test\r\n\r\n",
       {"An error occurred while performing the upgrade. Please", "contact me at help@x.test"}},
      {"only the last return counts", "\x1b[?1049lfirst\r\n\x1b[?1049h\x1b[?1049lsecond\r\n", {"second"}},
      {"never on the alternate screen", "plain words\r\n", {}},
      {"nothing said", "\x1b[?1049h\x1b[?1049l\x1b[?25h\r\n", {}},
      {"controls shown, not obeyed", "\x1b[?1049lbad\x07name\r\n", {"bad\\x07name"}},
  };
  for (const Case& c : cases) EXPECT_EQ(pack::ClosingLines(c.output), c.lines) << c.label;
}

}  // namespace
}  // namespace qel::test
