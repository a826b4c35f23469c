/*
 * Feeds scripted keys to InputNumber and checks the number it returns, the beeps, the cells of the
 * field and the colours left behind. The table of cases covers which keys are accepted, while the
 * single tests look at the screen between keys. They rely on screensAtWait: entry n is the screen
 * shown just before key n is read, counted from 0. In the tests that use the menu prompt, it has
 * to be printed first, because the field starts at the cursor.
 */
#include "tui/number_input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/dos_keys.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "platform/console/screen.h"
#include "support/case_names.h"
#include "support/golden_screen.h"

namespace qel {
namespace {

constexpr char kBlock = '\xDB';
constexpr int kMenuRow = 21;
// The prompt is 13 characters long and starts in column 32, so the cursor ends up in column 45.
constexpr int kMenuField = 45;
// The high digit is the background and the low one the foreground: 1 * 16 + 14 = 0x1E.
constexpr std::uint8_t kYellowOnBlue = 0x1E;
// The same colours with the blink bit 0x80 set: 0x1E + 0x80 = 0x9E.
constexpr std::uint8_t kBlinkingYellowOnBlue = 0x9E;

using test::AttributeAt;
using test::CharAt;
// The character bytes of count cells from row, column on.
constexpr auto RowCells = test::ScreenBytes;

// The menu's prompt leaves the cursor where the choice is typed.
void ShowMenuPrompt() {
  SetColour(14, 1);
  ClearScreen();
  SetCursor(kMenuRow, 32);
  PrintText("Your choice: ");
}

// fieldAfter is one cell longer than the field, to show that the block behind the last digit has
// been wiped: "1 " for one digit, and "999999999 " where a request for 12 is cut to nine. After
// Esc the result is 0 but the digits stay visible, hence "42  ".
struct NumberCase {
  const char* name;
  int maxDigits;
  std::vector<DosKey> keys;
  int expected;
  int beeps;
  std::string fieldAfter;  // the cells from column 45 on
};

// Failures name the case instead of dumping its bytes.
using test::PrintTo;

// The cast keeps bytes above 127 from turning negative where char is signed. Scan code 0 goes with
// a plain character, and Extended does the opposite with character 0.
DosKey Key(char c) { return DosKey{static_cast<std::uint8_t>(c), 0}; }
DosKey Extended(std::uint8_t scanCode) { return DosKey{0, scanCode}; }

const NumberCase kNumberCases[] = {
    {"OneThenEnter", 1, {Key('1'), Key('\r')}, 1, 0, "1 "},
    {"EnterAloneGivesZero", 1, {Key('\r')}, 0, 0, "  "},
    {"EscGivesZero", 1, {Key('\x1b')}, 0, 0, "  "},
    {"EscDropsTypedDigits", 3, {Key('4'), Key('2'), Key('\x1b')}, 0, 0, "42  "},
    {"SecondDigitIsRefused", 1, {Key('1'), Key('2'), Key('\r')}, 1, 1, "1 "},
    {"BackspaceMakesRoomForANewDigit", 1, {Key('1'), Key('\b'), Key('2'), Key('\r')}, 2, 0, "2 "},
    {"BackspaceOnAnEmptyFieldBeeps", 1, {Key('\b'), Key('\r')}, 0, 1, "  "},
    {"LettersBeep", 1, {Key('a'), Key('Y'), Key('\r')}, 0, 2, "  "},
    {"ExtendedKeysBeep", 1,
     {Extended(scan::kLeft), Extended(scan::kUp), Extended(scan::kF1 + 4), Key('\r')}, 0, 3, "  "},
    {"OtherControlCodesAndFunctionKeyCharactersBeep", 1,
     {Key('\t'), Key('\\'), Key('~'), Key('\x03'), Key('\r')}, 0, 4, "  "},
    {"BackspaceDropsTheLastDigit", 3,
     {Key('1'), Key('2'), Key('3'), Key('\b'), Key('4'), Key('\r')}, 124, 0, "124 "},
    {"ZeroIsADigit", 2, {Key('0'), Key('7'), Key('\r')}, 7, 0, "07 "},
    // Ten digits could overflow; the field holds nine at most.
    {"MoreThanNineDigitsAreClampedToNine", 12,
     {Key('9'), Key('9'), Key('9'), Key('9'), Key('9'), Key('9'), Key('9'), Key('9'), Key('9'),
      Key('9'), Key('\r')},
     999999999, 1, "999999999 "},
    {"NoDigitsAllowedRefusesEveryDigit", 0, {Key('5'), Key('\r')}, 0, 1, " "},
};

class InputNumberKeys : public testing::TestWithParam<NumberCase> {};

TEST_P(InputNumberKeys, GiveTheNumberAndBeeps) {
  const NumberCase& c = GetParam();
  ScriptedFrontEnd frontEnd;
  for (const DosKey& key : c.keys) frontEnd.Press(key);
  MachineScope scope(frontEnd);
  // Needs the machine from the line above, and has to come before InputNumber, which takes its
  // place and background from the screen state set here.
  ShowMenuPrompt();

  EXPECT_EQ(InputNumber(c.maxDigits, 14, 1), c.expected);
  EXPECT_EQ(frontEnd.beeps, c.beeps);
  // An empty queue proves that input went on until Enter or Esc; a call that stopped at a full
  // field would leave the Enter unread.
  EXPECT_EQ(frontEnd.KeysLeft(), 0u);
  const int width = static_cast<int>(c.fieldAfter.size());
  EXPECT_EQ(RowCells(ReadScreenImage(), kMenuRow, kMenuField, width), c.fieldAfter);
  EXPECT_EQ(CurrentForeground(), 14);
  EXPECT_EQ(CurrentBackground(), 1);
}

INSTANTIATE_TEST_SUITE_P(NumberInput, InputNumberKeys, testing::ValuesIn(kNumberCases),
                         [](const testing::TestParamInfo<NumberCase>& testCase) {
                           // The names can be used as they are, since they hold only letters;
                           // GoogleTest does not accept blanks or punctuation here.
                           return std::string(testCase.param.name);
                         });

TEST(NumberInput, MenuChoiceShowsABlinkingBlockAndLeavesTheDigit) {
  ScriptedFrontEnd frontEnd("1\r");
  MachineScope scope(frontEnd);
  ShowMenuPrompt();
  // The later column checks mean nothing if the prompt ends elsewhere, so the test stops here in
  // that case.
  ASSERT_EQ(CursorColumn(), kMenuField);
  EXPECT_EQ(InputNumber(1, 14, 1), 1);

  const ScreenImage& waiting = frontEnd.screensAtWait.at(0);
  EXPECT_EQ(CharAt(waiting, kMenuRow, kMenuField), kBlock);
  EXPECT_EQ(AttributeAt(waiting, kMenuRow, kMenuField), kBlinkingYellowOnBlue);

  const ScreenImage& typed = frontEnd.screensAtWait.at(1);
  EXPECT_EQ(CharAt(typed, kMenuRow, kMenuField), '1');
  EXPECT_EQ(AttributeAt(typed, kMenuRow, kMenuField), kYellowOnBlue);
  // The block moves on to column 46 although the field has just one digit, so a full field still
  // shows where the cursor is.
  EXPECT_EQ(CharAt(typed, kMenuRow, kMenuField + 1), kBlock);

  const ScreenImage& after = ReadScreenImage();
  EXPECT_EQ(RowCells(after, kMenuRow, 32, 15), "Your choice: 1 ");
  EXPECT_EQ(AttributeAt(after, kMenuRow, kMenuField), kYellowOnBlue);
  // The cell where the block stood must lose its blink as well as its character.
  EXPECT_EQ(AttributeAt(after, kMenuRow, kMenuField + 1), kYellowOnBlue);
}

TEST(NumberInput, FieldIsClearedFirst) {
  ScriptedFrontEnd frontEnd("\r");
  MachineScope scope(frontEnd);
  ShowMenuPrompt();
  PrintText("XXXX");
  // Printing moved the cursor on to column 49, so it has to go back to the start of the field.
  SetCursor(kMenuRow, kMenuField);
  InputNumber(3, 14, 1);
  // Three of the four X cells are cleared, one for each digit allowed. The block covers the first,
  // and the X in column 48 lies outside the field and survives.
  EXPECT_EQ(RowCells(frontEnd.screensAtWait.at(0), kMenuRow, kMenuField, 4), "\xDB  X");
}

TEST(NumberInput, BackspaceMovesTheBlockBackOverTheDigit) {
  ScriptedFrontEnd frontEnd("12\b\r");
  MachineScope scope(frontEnd);
  ShowMenuPrompt();
  EXPECT_EQ(InputNumber(3, 14, 1), 1);
  // Entry 2 is the screen after both digits and entry 3 the one after the backspace, where the
  // block has taken the place of the 2 and its old cell is blank.
  EXPECT_EQ(RowCells(frontEnd.screensAtWait.at(2), kMenuRow, kMenuField, 3), "12\xDB");
  EXPECT_EQ(RowCells(frontEnd.screensAtWait.at(3), kMenuRow, kMenuField, 3), "1\xDB ");
}

TEST(NumberInput, DigitColourAndBlinkAreTheCallersButTheEndColourIsYellow) {
  ScriptedFrontEnd frontEnd("5\r");
  MachineScope scope(frontEnd);
  SetColour(7, 0);
  ClearScreen();
  SetCursor(3, 3);
  // The last argument is 0 here, and the block is steady; the menu calls pass 1 and get a blinking
  // one. Colour 10 on background 0 gives 0x0A.
  EXPECT_EQ(InputNumber(2, 10, 0), 5);
  EXPECT_EQ(AttributeAt(frontEnd.screensAtWait.at(0), 3, 3), 0x0A) << "a block that does not blink";
  EXPECT_EQ(AttributeAt(ReadScreenImage(), 3, 3), 0x0A);
  // The caller had set 7, so this is neither the old colour nor the digit colour 10.
  EXPECT_EQ(CurrentForeground(), 14);
  EXPECT_EQ(CurrentBackground(), 0);
}

}  // namespace
}  // namespace qel
