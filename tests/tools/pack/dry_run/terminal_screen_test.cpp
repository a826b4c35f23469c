// The dry run's screen: text lands where a terminal of 80 x 25 shows it,
// and what a terminal would act on never comes out of it.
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

// A hostile installer's bytes: each that is no printable character takes
// its cell as U+FFFD, sequences and controls move no text (a tab goes to
// the next stop of eight), and a character
// cut between two reads stays whole.
TEST(TerminalScreenTest, WhatIsNotPrintableIsShownAsAStandIn) {
  TerminalScreen screen;
  screen.Feed("a\x1b]0;title\x07" "b\xc2\x9b" "c\x9b" "d\xc2\x1b[1me\xe2\x80\xae" "f\x7f\x07g\xed\xa0\x80h\xc3");
  screen.Feed("\xa9\tx");
  const std::string standIn = "\xEF\xBF\xBD";
  EXPECT_EQ(screen.Row(1), "ab" + standIn + "c" + standIn + "d" + standIn + "e" + standIn + "fg" + standIn +
                               standIn + standIn + "h\xc3\xa9" + std::string(8, ' ') + "x");
}

// An escape sequence without an end, as long as the installer likes, takes
// no more than a bounded part of the memory and leaves the screen working.
TEST(TerminalScreenTest, AnEndlessSequenceLeavesTheScreenWorking) {
  TerminalScreen screen;
  screen.Feed("\x1b]0;");
  for (int i = 0; i < 1024; ++i) screen.Feed(std::string(4096, 'x'));
  screen.Feed("\x07\x1b[2J\x1b[99999999999;99999999999He\x1b[1;1Hstart");
  EXPECT_EQ(screen.Row(1), "start");
  EXPECT_EQ(screen.Row(TerminalScreen::kRows), std::string(TerminalScreen::kColumns - 1, ' ') + "e");
}

}  // namespace
}  // namespace qel::test
