#include "tui/framed_window.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/console/console.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/golden_screen.h"
#include "support/case_names.h"

namespace qel {
namespace {

using test::AttributeAt;
using test::ExpectScreenMatches;
using test::ScreenBytes;

constexpr std::uint8_t kShadow = 8;

class FramedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetColour(14, 1);
    ClearScreen();
  }
  static std::string Text(int row, int column, int count) {
    return ScreenBytes(ReadScreenImage(), row, column, count);
  }
  static std::uint8_t Attribute(int row, int column) {
    return AttributeAt(ReadScreenImage(), row, column);
  }

  // Declared before scope because members are built in this order and destroyed in reverse, so the
  // machine scope is gone before the front end it was given.
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(FramedWindowTest, WorkedExampleWindow) {
  DrawFramedWindow(20, 59, 5, 6, 8, 7, "first line|second line, rather longer than it can show", 4,
                   1, "Title");
  ExpectScreenMatches("framed_window", ReadScreenImage());

  const std::uint8_t frame = MakeAttribute(8, 7);
  const std::uint8_t text = MakeAttribute(4, 7);
  // Columns 20 to 61 are written: a blank, the corner at 21, right - left - 1 = 38 bars, the
  // corner at 60 and a blank, so a window reaches two columns past right. The title with its two
  // blanks replaces 7 bars, which leaves 15 + 16.
  EXPECT_EQ(Text(5, 20, 42),
            " \xC9" + std::string(15, '\xCD') + " Title " + std::string(16, '\xCD') + "\xBB ");
  EXPECT_EQ(Text(10, 20, 42), " \xC8" + std::string(38, '\xCD') + "\xBC ");
  for (int row = 6; row <= 9; ++row) {
    EXPECT_EQ(Text(row, 20, 4), " \xBA  ") << "row " << row;
    EXPECT_EQ(Text(row, 58, 4), "  \xBA ") << "row " << row;
  }
  for (int column = 20; column <= 61; ++column) {
    EXPECT_EQ(Attribute(5, column), frame) << "column " << column;
    EXPECT_EQ(Attribute(10, column), frame) << "column " << column;
  }
  // Lines are cut to right - left - 5 = 34 characters, from column 24.
  EXPECT_EQ(Text(6, 24, 12), "first line  ");
  EXPECT_EQ(Text(7, 24, 36), "second line, rather longer than it" + std::string(2, ' '));
  EXPECT_EQ(Attribute(7, 24), text);
  EXPECT_EQ(Attribute(7, 57), text);
  EXPECT_EQ(Attribute(7, 58), frame);  // the fill after the cut line keeps the frame colour
  EXPECT_EQ(Attribute(8, 24), frame);
}

// The cells that carry the shadow attribute after a window is drawn on a
// screen of 14 on 1.
std::set<std::pair<int, int>> ShadowCells() {
  std::set<std::pair<int, int>> cells;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (AttributeAt(ReadScreenImage(), row, column) == kShadow) cells.insert({row, column});
    }
  }
  return cells;
}

// Builds the shadow from the window's limits: the frame moved two columns left and one row down,
// less what the window covers. For 20, 59, 5, 10 this gives columns 18 and 19 on rows 6 to 11 and
// columns 20 to 59 on row 11, 52 cells in all.
std::set<std::pair<int, int>> ExpectedShadow(int left, int right, int top, int bottom) {
  std::set<std::pair<int, int>> cells;
  for (int row = top + 1; row <= bottom + 1; ++row)
    cells.insert({{row, left - 2}, {row, left - 1}});
  for (int column = left; column <= right; ++column) cells.insert({bottom + 1, column});
  return cells;
}

struct ShadowCase {
  const char* what;
  int left, right, top, height, shadow;
  bool drawn;
};

class ShadowRule : public FramedWindowTest, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowRule, FallsDownAndLeftOnlyWhereItFits) {
  const ShadowCase& c = GetParam();
  DrawFramedWindow(c.left, c.right, c.top, c.height, 15, 3, "x", 15, c.shadow, "");
  // The height counts both border rows, so top 20 and height 5 end on row 24 and the shadow still
  // fits on row 25; from top 21 it would need row 26.
  const int bottom = c.top + c.height - 1;
  if (c.drawn) {
    EXPECT_EQ(ShadowCells(), ExpectedShadow(c.left, c.right, c.top, bottom));
  } else {
    EXPECT_TRUE(ShadowCells().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    FramedWindow, ShadowRule,
    ::testing::Values(ShadowCase{"worked example", 20, 59, 5, 6, 1, true},
                      ShadowCase{"any non-zero value asks for it", 20, 59, 5, 6, -7, true},
                      ShadowCase{"shadow 0", 20, 59, 5, 6, 0, false},
                      ShadowCase{"left 4 shades columns 2 and 3", 4, 40, 3, 4, 1, true},
                      ShadowCase{"left 3 gets none", 3, 40, 3, 4, 1, false},
                      ShadowCase{"bottom on row 24 shades row 25", 10, 40, 20, 5, 1, true},
                      ShadowCase{"bottom on row 25 gets none", 10, 40, 21, 5, 1, false}),
    test::NameFromMember<&ShadowCase::what>{});

TEST_F(FramedWindowTest, ShadowChangesOnlyAttributeBytes) {
  DrawFramedWindow(20, 59, 5, 6, 15, 3, "line", 15, 0, "T");
  const ScreenImage withoutShadow = ReadScreenImage();
  SetColour(14, 1);
  ClearScreen();
  DrawFramedWindow(20, 59, 5, 6, 15, 3, "line", 15, 1, "T");
  const ScreenImage withShadow = ReadScreenImage();
  int changed = 0;
  for (int offset = 0; offset < kScreenBytes; ++offset) {
    if (withShadow[offset] == withoutShadow[offset]) continue;
    ++changed;
    EXPECT_EQ(offset % 2, 1) << "character byte changed at offset " << offset;
  }
  // Two columns on each of rows 6 to 11, and columns 20 to 59 on row 11.
  EXPECT_EQ(changed, 2 * 6 + 40);
}

TEST_F(FramedWindowTest, ShadowKeepsTheCharactersUnderIt) {
  SetCursor(11, 30);
  PrintText("under");
  DrawFramedWindow(20, 59, 5, 6, 15, 3, "", 15, 1, "");
  EXPECT_EQ(Text(11, 30, 5), "under");
  EXPECT_EQ(Attribute(11, 30), kShadow);
}

struct LinesCase {
  const char* text;
  std::vector<std::string> lines;  // rows top + 1, top + 2, ...
  int cursorRow;                   // column 1 of the row below the last row written
};

class TextLines : public FramedWindowTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(TextLines, SplitAtBarsAndCut) {
  const LinesCase& c = GetParam();
  DrawFramedWindow(10, 30, 3, 7, 15, 3, c.text, 14, 0, "");
  for (int k = 1; k <= 5; ++k) {
    // Rows past the listed lines must stay blank. Reading 16 cells, one more than the 30 - 10 - 5
    // = 15 that a line may fill, shows that the cut happened; a listed line longer than 16 would
    // make the padding length wrap around.
    const std::string expected =
        k <= static_cast<int>(c.lines.size()) ? c.lines[k - 1] : std::string();
    EXPECT_EQ(Text(3 + k, 14, 16), expected + std::string(16 - expected.size(), ' '))
        << c.text << ", line " << k;
  }
  // The cursor tells apart what blank rows cannot: "a|" writes row 4 alone and ends on row 5,
  // while "a||" also writes an empty line on row 5 and ends on row 6. The empty text writes no
  // line, so the cursor goes below the bottom border on row 9.
  EXPECT_EQ(CursorRow(), c.cursorRow) << c.text;
  EXPECT_EQ(CursorColumn(), 1) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    FramedWindow, TextLines,
    ::testing::Values(LinesCase{"", {}, 10}, LinesCase{"a|b", {"a", "b"}, 6},
                      LinesCase{"a|", {"a"}, 5}, LinesCase{"|a", {"", "a"}, 6},
                      LinesCase{"a||", {"a", ""}, 6}, LinesCase{"|", {""}, 5},
                      LinesCase{"0123456789abcdefXYZ|next", {"0123456789abcde", "next"}, 6}),
    [](const ::testing::TestParamInfo<LinesCase>& testCase) { return test::SpelledName(testCase.param.text); });

TEST_F(FramedWindowTest, TitlePositionRoundsDown) {
  // (right - left) / 2 = 17 and length / 2 = 2: the blank before the title at column 25.
  DrawFramedWindow(10, 45, 2, 3, 15, 3, "", 15, 0, "abcde");
  EXPECT_EQ(Text(2, 24, 9), "\xCD abcde \xCD");
}

TEST_F(FramedWindowTest, HeightTwoHasNoMiddleRow) {
  DrawFramedWindow(10, 30, 4, 2, 15, 3, "", 15, 1, "");
  EXPECT_EQ(Text(4, 11, 1), "\xC9");
  EXPECT_EQ(Text(5, 11, 1), "\xC8");
  EXPECT_EQ(Text(6, 11, 1), " ");
  EXPECT_EQ(CursorRow(), 6);
}

TEST_F(FramedWindowTest, WindowOnTheLastRowNeitherScrollsNorShades) {
  SetCursor(1, 1);
  PrintText("top row");
  DrawFramedWindow(10, 70, 22, 4, 15, 3, "one|two", 15, 1, "");
  EXPECT_EQ(Text(1, 1, 7), "top row");
  EXPECT_EQ(Text(25, 11, 1), "\xC8");
  EXPECT_EQ(Text(22, 11, 1), "\xC9");
  EXPECT_TRUE(ShadowCells().empty());
  EXPECT_EQ(CursorRow(), 25);  // the row after the last text line, row 24
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(FramedWindowTest, FullWidthWindowOnTheLastRowDoesNotScroll) {
  SetCursor(1, 1);
  PrintText("top row");
  DrawFramedWindow(1, 78, 22, 4, 15, 3, "", 15, 0, "");
  EXPECT_EQ(Text(22, 1, 80), " \xC9" + std::string(76, '\xCD') + "\xBB ");
  EXPECT_EQ(Text(25, 1, 80), " \xC8" + std::string(76, '\xCD') + "\xBC ");
  EXPECT_EQ(Text(1, 1, 7), "top row");  // filling the last cell of row 25 did not scroll
  EXPECT_EQ(CursorRow(), 25);           // below the bottom border, as far as the screen goes
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(FramedWindowTest, EndsInTheStandardColours) {
  // Starting from 3 on 5 shows that the caller's colours are not restored.
  SetColour(3, 5);
  DrawFramedWindow(10, 30, 4, 4, 0, 7, "text", 12, 1, "t");
  EXPECT_EQ(CurrentForeground(), 14);
  EXPECT_EQ(CurrentBackground(), 1);
}

TEST_F(FramedWindowTest, WindowTallerThanTheScreenIsIllegalFunctionCall) {
  try {
    // The bottom border would fall on row 20 + 10 - 1 = 29, past row 25.
    DrawFramedWindow(10, 30, 20, 10, 15, 3, "", 15, 1, "");
    // Reached only when drawing returns normally; without this line a missing error would let the
    // test pass.
    ADD_FAILURE() << "no run-time error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace qel
