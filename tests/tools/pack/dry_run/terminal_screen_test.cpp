// The dry run's screen: text lands where a terminal of 80 x 25 shows it.
#include <gtest/gtest.h>

#include <string>

#include "pack/dry_run/terminal_screen.h"

namespace qel::test {
namespace {

using pack::TerminalScreen;

// Wine's console writes its screen as whole rows, each ended by CR CR LF,
// from a cursor row beyond the last: the rows scroll into place, and the
// last one written is at the bottom.
TEST(TerminalScreenTest, ALineFeedOnTheLastRowScrollsTheScreenUp) {
  TerminalScreen screen;
  screen.Feed("gone\r\n\x1b[63;1H");
  for (int row = 1; row <= TerminalScreen::kRows; ++row) {
    screen.Feed("row " + std::to_string(row) + std::string(TerminalScreen::kColumns - 6, ' ') +
                (row < TerminalScreen::kRows ? "\r\r\n" : ""));
  }
  EXPECT_EQ(screen.Row(1), "row 1");
  EXPECT_EQ(screen.Row(TerminalScreen::kRows), "row 25");
  EXPECT_FALSE(screen.Shows("gone"));
  // A full row leaves the cursor at its end until the next character.
  screen.Feed("\x1b[1;1H" + std::string(TerminalScreen::kColumns, 'x') + "\ry");
  EXPECT_EQ(screen.Row(1), "y" + std::string(TerminalScreen::kColumns - 1, 'x'));
  EXPECT_EQ(screen.Row(2), "row 2");
}

}  // namespace
}  // namespace qel::test
