/*
 * Draws message boxes on a simulated DOS screen and checks their place, size, shadow, colours and
 * line breaks. ReadBox works backwards from the screen: it finds the frame by its corner
 * characters and returns margins and text rows, so expected values can be written as plain columns
 * and strings. MessageBoxTest sets up the machine and a yellow on blue screen before each of its
 * tests, and the parameterised suites run one check over a table of cases. Two tests also compare
 * the whole screen with a golden one, and FindBreakSpace is tested alone, without a machine.
 */
#include "tui/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/golden_screen.h"
#include "support/case_names.h"

namespace qel {
namespace {

using test::AttributeAt;
using test::ExpectScreenMatches;
using test::ScreenBytes;

// Three bars make four rows, the first and last of them empty. The trailing blanks after the first
// choice count too: they make it 34 characters long, and that sets the width of the box.
constexpr std::string_view kMenuText = "|       1. Perform Upgrade         |       2. Quit to DOS|";
constexpr std::string_view kMenuTitle = "Upgrade To QEL V6.2plus Today !";
constexpr std::uint8_t kShadow = 8;

// A box as the screen shows it, found by its top left corner on row top.
struct Box {
  int left = 0, right = 0,
      bottom = 0;                  // the window's left margin, the column before its right border
  std::vector<std::string> lines;  // the text area of each interior row, trailing blanks cut
};

// Index i of border is column i + 1. A left corner in column 21 is thus found at index 20, which
// is the margin itself, and a right corner in column 60 gives right = 59. Both searches rely on
// the frame's double-line corners being on row top.
Box ReadBox(int top) {
  const ScreenImage& screen = ReadScreenImage();
  const std::string border = ScreenBytes(screen, top, 1, kScreenColumns);
  Box box;
  box.left = static_cast<int>(border.find('\xC9'));  // the corner is in column left + 1
  box.right = static_cast<int>(border.find('\xBB'));
  int row = top + 1;
  // The lower left corner ends the interior. Without one the loop stops below the last screen row;
  // the row test comes first, so no cell under the screen is read.
  for (; row <= kScreenRows && ScreenBytes(screen, row, box.left + 1, 1) != "\xC8"; ++row) {
    // The text starts three columns after the left border. Margins 20 and 59 give 59 - 20 - 5 = 34
    // columns from column 24 on.
    std::string line = ScreenBytes(screen, row, box.left + 4, box.right - box.left - 5);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased
    // and an empty string is stored.
    line.erase(line.find_last_not_of(' ') + 1);
    box.lines.push_back(line);
  }
  box.bottom = row;
  return box;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetColour(14, 1);
    ClearScreen();
  }
  // Must stay above scope, which is built from it: members are built in this order and destroyed
  // in reverse. Both exist before SetUp makes its first console call.
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(MessageBoxTest, TitleBoxOfTheMenu) {
  ShowMessageBox(5, 8, 7, kMenuText, 4, 1, kMenuTitle);
  ExpectScreenMatches("title_box", ReadScreenImage());

  const Box box = ReadBox(5);
  EXPECT_EQ(box.left, 20);
  EXPECT_EQ(box.right, 59);
  EXPECT_EQ(box.bottom, 10);
  EXPECT_EQ(box.lines, (std::vector<std::string>{"", "       1. Perform Upgrade",
                                                 "       2. Quit to DOS", ""}));
  const ScreenImage& screen = ReadScreenImage();
  // The text area starts in column 24, so after seven blanks the digit is in column 31, where the
  // text colour is checked. Columns 20 and 61 are the outer edges of the window and carry the box
  // colour.
  EXPECT_EQ(ScreenBytes(screen, 7, 24, 9), "       1.");
  EXPECT_EQ(AttributeAt(screen, 7, 31), MakeAttribute(4, 7));
  EXPECT_EQ(AttributeAt(screen, 5, 20), MakeAttribute(8, 7));
  EXPECT_EQ(AttributeAt(screen, 10, 61), MakeAttribute(8, 7));
  // The shadow falls to the lower left, two columns wide and one row deep. A window on rows 5 to
  // 10 therefore has it beside rows 6 to 10 and below on row 11.
  for (int row = 6; row <= 11; ++row) {
    EXPECT_EQ(AttributeAt(screen, row, 18), kShadow) << "row " << row;
    EXPECT_EQ(AttributeAt(screen, row, 19), kShadow) << "row " << row;
  }
  for (int column = 20; column <= 59; ++column) {
    EXPECT_EQ(AttributeAt(screen, 11, column), kShadow) << "column " << column;
  }
  // The shadow is shifted, not just wider: it ends two columns short of the window's right edge in
  // column 61 and leaves the cell beside the top border alone.
  EXPECT_NE(AttributeAt(screen, 11, 60), kShadow);
  EXPECT_NE(AttributeAt(screen, 5, 19), kShadow);
  // The box was drawn in other colours, yet the caller's 14 on 1 has to be current again.
  EXPECT_EQ(CurrentForeground(), 14);
  EXPECT_EQ(CurrentBackground(), 1);
}

// right - left - 5 is the length of the longest line, as in 61 - 18 - 5 = 38. The m in two of the
// case names is that length plus one.
struct GeometryCase {
  const char* what;
  std::string text;
  int left, right, height;
  bool shadowed;
};

class BoxGeometry : public MessageBoxTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(BoxGeometry, SizedToTheLongestLineAndCentred) {
  const GeometryCase& c = GetParam();
  ShowMessageBox(6, 15, 3, c.text, 15, 1, "");
  const Box box = ReadBox(6);
  EXPECT_EQ(box.left, c.left);
  EXPECT_EQ(box.right, c.right);
  EXPECT_EQ(box.bottom - 6 + 1, c.height);
  // One cell decides: row 7 is the first row a shadow could darken for a box on row 6. With margin
  // 4 there is still a shadow, with margin 3 there is none.
  EXPECT_EQ(AttributeAt(ReadScreenImage(), 7, c.left - 1) == kShadow, c.shadowed);
}

INSTANTIATE_TEST_SUITE_P(
    MessageBox, BoxGeometry,
    ::testing::Values(GeometryCase{"one line of 38", "The upgrade to QEL V6.2plus has ended.", 18,
                                   61, 3, true},
                      GeometryCase{"empty text", "", 37, 42, 3, true},
                      GeometryCase{"final bar adds an empty row", "abc|", 35, 43, 4, true},
                      GeometryCase{"widest line decides", "ab|abcdefghij|abc", 32, 47, 5, true},
                      GeometryCase{"m = 67 is the widest box with a shadow", std::string(66, 'x'),
                                   4, 75, 3, true},
                      GeometryCase{"m = 68 starts in column 3, no shadow", std::string(67, 'x'), 3,
                                   75, 3, false}),
    test::NameFromMember<&GeometryCase::what>{});

TEST_F(MessageBoxTest, OneLineTextIsShownWhole) {
  const std::string text = "The upgrade to QEL V6.2plus has ended.";
  ShowMessageBox(8, 15, 3, text, 15, 1, "");
  EXPECT_EQ(ScreenBytes(ReadScreenImage(), 9, 22, 40), text + "  ");
}

TEST_F(MessageBoxTest, BoxEndingOnTheLastRowHasNoShadow) {
  // Two lines put the bottom border on row 25, so a shadow would need a row 26. The check on row
  // 23 shows that the side shadow is dropped as well.
  ShowMessageBox(22, 15, 3, "one|two", 15, 1, "t");
  const Box box = ReadBox(22);
  EXPECT_EQ(box.bottom, 25);
  EXPECT_NE(AttributeAt(ReadScreenImage(), 23, box.left - 1), kShadow);
}

// Positions count from 1, which leaves 0 free to mean that no break was found.
struct BreakCase {
  const char* text;
  int position;
  int expected;
};

// The search goes from position towards the start and stops at the first blank or bar. In "a b|cd"
// from 6 it passes d and c, meets the bar at 4 and gives 0, although there is a blank at 2.
TEST(FindBreakSpace, FindsTheLastBlankBeforeABar) {
  const BreakCase cases[] = {
      {"ab cd", 4, 3},   // the blank before
      {"ab cd", 3, 3},   // the blank at the position itself
      {"ab cd", 10, 3},  // beyond the end counts as neither blank nor bar
      {"abcd", 3, 0},    // no blank down to position 1
      {" abc", 3, 1},    // a blank at position 1
      {"a b|cd", 6, 0},  // a bar met first
      {"a b|", 4, 0},    // a bar at the position itself
      {"ab cd", 0, 0},   // no position before the text
      {"", 5, 0},
  };
  for (const BreakCase& c : cases) {
    EXPECT_EQ(FindBreakSpace(c.text, c.position), c.expected)
        << "\"" << c.text << "\" from " << c.position;
  }
}

struct WrapCase {
  const char* what;
  std::string text;
  std::vector<std::string> lines;
};

// A break uses up the blank it is made at, and a last part shorter than 3 causes another wrapping
// with a smaller W, down to a floor. With 52 letters, three blanks and a d, a break at 55 leaves 1
// character, at 54 it leaves 2, and at 53 it leaves "  d", which is accepted. A word without
// blanks is split after W - 1 characters: 200 at W = 66 gives three parts of 65 and one of 5.
std::vector<WrapCase> WrapCases() {
  const std::string a = "Make sure that about 4 MB of disk are free";  // 42
  const std::string b = "The upgrade to QEL V6.2plus has ended.";      // 38
  return {
      {"fits on one line", b, {b}},
      {"an existing bar is the first break", a + "||" + b, {a, "", b}},
      {"broken at the last blank within the width",
       std::string(49, 'x') + " deleted",
       {std::string(49, 'x'), "deleted"}},
      {"a last part of 2 is wrapped again with W = 54",
       std::string(50, 'A') + " bbb cc",
       {std::string(50, 'A'), "bbb cc"}},
      {"and again with W = 53 until the last part has 3",
       std::string(52, 'A') + "   d",
       {std::string(52, 'A'), "  d"}},
      {"W reaches its floor of 54 and the last wrapping is shown",
       std::string(53, 'A') + " " + std::string(53, 'B') + " " + std::string(53, 'C') + " dd",
       {std::string(53, 'A'), std::string(53, 'B'), std::string(53, 'C'), "dd"}},
      {"from 165 characters W cannot shrink at all",
       std::string(54, 'A') + " " + std::string(54, 'B') + " " + std::string(54, 'C') + " d",
       {std::string(54, 'A'), std::string(54, 'B'), std::string(54, 'C'), "d"}},
      {"a text of 2 is shown at once", "ab", {"ab"}},
      {"a text of 1 is shown at once", "x", {"x"}},
      {"a word longer than the width is split, nothing lost",
       std::string(70, 'w'),
       {std::string(54, 'w'), std::string(16, 'w')}},
      {"a long word after a short one",
       "ab " + std::string(60, 'w'),
       {"ab", std::string(54, 'w'), std::string(6, 'w')}},
      {"a word of 200 at W = 66",
       std::string(200, 'w'),
       {std::string(65, 'w'), std::string(65, 'w'), std::string(65, 'w'), std::string(5, 'w')}},
  };
}

class Wrapping : public MessageBoxTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(Wrapping, SetsTheLineBreaks) {
  const WrapCase& c = GetParam();
  ShowWrappedBox(3, 15, 3, c.text, 15, 0, "");
  // ReadBox cuts trailing blanks but keeps leading ones, so a blank carried over to the start of a
  // line is noticed, while one left at its end is not.
  EXPECT_EQ(ReadBox(3).lines, c.lines) << c.what;
}

INSTANTIATE_TEST_SUITE_P(MessageBox, Wrapping, ::testing::ValuesIn(WrapCases()),
                         test::NameFromMember<&WrapCase::what>{});

TEST_F(MessageBoxTest, WrappedBoxOfTheBarExample) {
  const std::string text =
      "Make sure that about 4 MB of disk are free||"
      "The upgrade to QEL V6.2plus has ended.";
  // The sum is 42 + 2 bars + 38. Margins 16 and 63 leave 42 text columns, because the width
  // follows the longest part and not the whole text.
  ASSERT_EQ(text.size(), 82u);
  ShowWrappedBox(8, 15, 3, text, 15, 1, "Press a key");
  ExpectScreenMatches("wrapped_box", ReadScreenImage());
  const Box box = ReadBox(8);
  EXPECT_EQ(box.left, 16);
  EXPECT_EQ(box.right, 63);
}

}  // namespace
}  // namespace qel
