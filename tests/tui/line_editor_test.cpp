/*
 * Feeds the line editor scripted key presses and checks the text it returns, the caller's
 * variable, the beeps, the cursor and the screen. Key lists are joined with + from one-key
 * constants; the front end hands them out and keeps a picture of the screen at each wait for a
 * key, so picture n shows the state after n keys. A table covers fields on one row, and separate
 * tests cover placement by the cursor, colours, the last row and fields that wrap. Indexes in the
 * field count from 1, and length + 1 stands after the last character.
 */
#include "tui/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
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

using Keys = std::vector<DosKey>;

Keys operator+(Keys first, const Keys& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A typed character goes in the first member with 0 in the second; Extended does the reverse. The
// cast keeps bytes from 128 up in range where char is signed.
Keys Typed(std::string_view characters) {
  Keys keys;
  for (char c : characters) keys.push_back(DosKey{static_cast<std::uint8_t>(c), 0});
  return keys;
}

Keys Extended(std::uint8_t scanCode) { return Keys{DosKey{0, scanCode}}; }

Keys Times(int count, const Keys& keys) {
  Keys all;
  for (int n = 0; n < count; ++n) all = all + keys;
  return all;
}

// These lists are built at start-up in the order they are written, so they must stay above
// kEditCases, which joins them.
const Keys kEnter = Typed("\r");
const Keys kBackspace = Typed("\b");
const Keys kLeft = Extended(scan::kLeft);
const Keys kRight = Extended(scan::kRight);
const Keys kHome = Extended(scan::kHome);
const Keys kEnd = Extended(scan::kEnd);
const Keys kDelete = Extended(scan::kDelete);
const Keys kCtrlLeft = Extended(scan::kCtrlLeft);
const Keys kCtrlRight = Extended(scan::kCtrlRight);
const Keys kUp = Extended(scan::kUp);
const Keys kDown = Extended(scan::kDown);

constexpr char kBlock = '\xDB';
constexpr int kFieldRow = 5;
constexpr int kFieldColumn = 10;

using test::AttributeAt;
using test::CharAt;
// The character bytes of count cells from row, column on.
constexpr auto RowCells = test::ScreenBytes;

// What a field of one row shows: the text, the block over the cell of the
// index (or blanks only when index is 0), then blanks.
std::string FieldView(std::string text, int blockIndex, int width) {
  // Resizing pads with blanks but would also cut a longer text, so the width must hold both text
  // and block: "abc" with index 4 and width 6 gives abc, the block and two blanks.
  text.resize(static_cast<std::size_t>(width), ' ');
  if (blockIndex > 0) text[static_cast<std::size_t>(blockIndex - 1)] = kBlock;
  return text;
}

struct EditCase {
  // Becomes part of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::string initial;
  int maxLen;
  Keys keys;  // the last key is Enter
  std::string expectedText;
  int blockIndexBeforeEnter;
  int beeps;
};

// Failures name the case instead of dumping its bytes.
using test::PrintTo;

const std::string kSeven = "abcdefg";
const std::string kFifteen = "abcdefghijklmno";

// Editing starts with the block after the initial text. Ctrl-Left and Ctrl-Right move ten
// characters but stop at the ends without a beep: from 16 to 6 in kFifteen, from 5 to 1 in kSeven.
// They beep only when they cannot move at all. A refused character beeps and leaves the text as it
// is, while ignored keys are silent. In BackspaceThenDeleteEmptyTheField, Left goes from 3 to 2,
// Backspace takes a and leaves the index at 1, and Delete takes b there.
const EditCase kEditCases[] = {
    {"MaxLenOneTakesOneCharacter", "", 1, Typed("y") + kEnter, "y", 2, 0},
    {"MaxLenOneRefusesASecondCharacter", "", 1, Typed("yz") + kEnter, "y", 2, 1},
    {"FullInitialTextRefusesTyping", "x", 1, Typed("q") + kEnter, "x", 2, 1},
    {"BackspaceMakesRoomInAFullField", "x", 1, kBackspace + Typed("q") + kEnter, "q", 2, 0},
    {"EnterAtOnceGivesTheEmptyText", "", 5, kEnter, "", 1, 0},
    {"EnterAtOnceKeepsTheInitialText", "abc", 5, kEnter, "abc", 4, 0},
    {"LeftAtTheStartBeeps", "ab", 5, kHome + kLeft + kEnter, "ab", 1, 1},
    {"RightAtTheEndBeeps", "ab", 5, kRight + kEnter, "ab", 3, 1},
    {"DeleteAtTheEndBeeps", "ab", 5, kDelete + kEnter, "ab", 3, 1},
    {"BackspaceAtTheStartBeeps", "ab", 5, kHome + kBackspace + kEnter, "ab", 1, 1},
    {"CtrlLeftAtTheStartBeeps", "ab", 5, kHome + kCtrlLeft + kEnter, "ab", 1, 1},
    {"CtrlRightAtTheEndBeeps", "ab", 5, kCtrlRight + kEnter, "ab", 3, 1},
    {"HomeAtTheStartIsSilent", "ab", 5, kHome + kHome + kEnter, "ab", 1, 0},
    {"EndAtTheEndIsSilent", "ab", 5, kEnd + kEnter, "ab", 3, 0},
    {"EndFromTheStart", "ab", 5, kHome + kEnd + kEnter, "ab", 3, 0},
    {"LeftAndRightMoveOneCell", "abc", 5, kLeft + kLeft + kRight + kEnter, "abc", 3, 0},
    {"CtrlLeftFromFiveStopsAtOne", kSeven, 10, kHome + Times(4, kRight) + kCtrlLeft + kEnter,
     kSeven, 1, 0},
    {"CtrlRightFromThreeStopsAtTheEnd", kSeven, 10, kHome + Times(2, kRight) + kCtrlRight + kEnter,
     kSeven, 8, 0},
    {"CtrlLeftMovesTenCharacters", kFifteen, 20, kCtrlLeft + kEnter, kFifteen, 6, 0},
    {"CtrlRightMovesTenCharacters", kFifteen, 20, kHome + kCtrlRight + kEnter, kFifteen, 11, 0},
    {"UpAndDownBeepOnOneRow", "abc", 5, kUp + kDown + kLeft + kUp + kDown + kEnter, "abc", 3, 4},
    {"EscTabAndOtherControlCodesAreIgnored", "", 5, Typed("\x1b\t\x03\x01") + Typed("a") + kEnter,
     "a", 2, 0},
    {"OtherExtendedKeysAreIgnored", "ab", 5,
     Extended(scan::kF1 + 4) + Extended(scan::kPageUp) + Extended(scan::kInsert) + kEnter, "ab", 3,
     0},
    {"CharactersFrom127UpAreTyped", "", 5, Typed("\x7F\x84\xFF") + kEnter, "\x7F\x84\xFF", 4, 0},
    {"BlanksAreKept", "", 5, Typed(" a ") + kEnter, " a ", 4, 0},
    {"TypingInsertsBeforeTheCursor", "ac", 5, kLeft + Typed("b") + kEnter, "abc", 3, 0},
    {"TypingAtTheStart", "bc", 5, kHome + Typed("a") + kEnter, "abc", 2, 0},
    {"BackspaceDeletesLeftOfTheCursor", "abc", 5, kLeft + kBackspace + kEnter, "ac", 2, 0},
    {"BackspaceAtTheEnd", "abc", 5, kBackspace + kEnter, "ab", 3, 0},
    {"DeleteRemovesTheCharacterUnderTheCursor", "abc", 5, kHome + kDelete + kEnter, "bc", 1, 0},
    {"DeleteInTheMiddle", "abc", 5, kLeft + kLeft + kDelete + kEnter, "ac", 2, 0},
    {"BackspaceThenDeleteEmptyTheField", "ab", 5, kLeft + kBackspace + kDelete + kEnter, "", 1, 0},
    // A caller's text longer than the field must not grow further.
    {"InitialTextOverTheLimitCannotGrow", "abc", 2, Typed("d") + kEnter, "abc", 4, 1},
    {"InitialTextOverTheLimitCanShrink", "abc", 2, kBackspace + kBackspace + Typed("x") + kEnter,
     "ax", 3, 0},
};

class EditLineKeys : public testing::TestWithParam<EditCase> {};

TEST_P(EditLineKeys, GiveTextCursorAndBeeps) {
  const EditCase& c = GetParam();
  ScriptedFrontEnd frontEnd;
  for (const DosKey& key : c.keys) frontEnd.Press(key);
  MachineScope scope(frontEnd);
  ClearScreen();

  std::string text = c.initial;
  const std::string result = EditLine(kFieldColumn, kFieldRow, text, c.maxLen);

  EXPECT_EQ(result, c.expectedText);
  EXPECT_EQ(text, c.expectedText) << "the caller's variable";
  EXPECT_EQ(frontEnd.beeps, c.beeps);
  EXPECT_EQ(frontEnd.KeysLeft(), 0u);

  // Three cells past the longer of the two texts are compared, so that characters left over from a
  // shortened text, or a block left standing, would show.
  const int width = static_cast<int>(std::max(c.initial.size(), c.expectedText.size())) + 3;
  // One picture for each key means that the editor waited exactly once per key. ASSERT also ends
  // the test before back() could be called on an empty list.
  ASSERT_EQ(frontEnd.screensAtWait.size(), c.keys.size());
  EXPECT_EQ(RowCells(frontEnd.screensAtWait.back(), kFieldRow, kFieldColumn, width),
            FieldView(c.expectedText, c.blockIndexBeforeEnter, width))
      << "while waiting for Enter";
  EXPECT_EQ(RowCells(ReadScreenImage(), kFieldRow, kFieldColumn, width),
            FieldView(c.expectedText, 0, width))
      << "after Enter";
}

INSTANTIATE_TEST_SUITE_P(LineEditor, EditLineKeys, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

TEST(LineEditor, BlockHidesTheCharacterUnderItUntilTheCursorLeaves) {
  ScriptedFrontEnd frontEnd;
  frontEnd.Press(kLeft[0]);
  frontEnd.Press(kLeft[0]);
  frontEnd.Type("\r");
  MachineScope scope(frontEnd);
  ClearScreen();
  std::string text = "abc";
  EditLine(kFieldColumn, kFieldRow, text, 5);

  ASSERT_EQ(frontEnd.screensAtWait.size(), 3u);
  // The index goes from 4 to 3 to 2: the block covers c, then b while c comes back.
  EXPECT_EQ(RowCells(frontEnd.screensAtWait[0], kFieldRow, kFieldColumn, 4), "abc\xDB");
  EXPECT_EQ(RowCells(frontEnd.screensAtWait[1], kFieldRow, kFieldColumn, 4), "ab\xDB ");
  // The literal is split because a hex escape takes in all hex digits that follow it, and c is
  // one.
  EXPECT_EQ(RowCells(frontEnd.screensAtWait[2], kFieldRow, kFieldColumn, 4), "a\xDB" "c ");
  EXPECT_EQ(RowCells(ReadScreenImage(), kFieldRow, kFieldColumn, 4), "abc ");
}

TEST(LineEditor, ColumnOrRowZeroMeansTheCursors) {
  struct Place {
    int col, row;
    int expectedColumn, expectedRow;
  };
  // With the cursor at row 7, column 20, a 0 in either place takes the cursor's value
  // independently of the other: col 0 and row 9 give column 20, row 9.
  const Place places[] = {{0, 0, 20, 7}, {0, 9, 20, 9}, {30, 0, 30, 7}, {3, 2, 3, 2}};
  for (const Place& place : places) {
    SCOPED_TRACE(testing::Message() << "col " << place.col << " row " << place.row);
    ScriptedFrontEnd frontEnd("\r");
    MachineScope scope(frontEnd);
    ClearScreen();
    // SetCursor takes the row first, EditLine the column first.
    SetCursor(7, 20);
    std::string text = "ab";
    EditLine(place.col, place.row, text, 5);
    EXPECT_EQ(RowCells(frontEnd.screensAtWait.at(0), place.expectedRow, place.expectedColumn, 4),
              "ab\xDB ");
  }
}

TEST(LineEditor, WritesInTheCurrentColourAndLeavesTheRestOfTheScreen) {
  ScriptedFrontEnd frontEnd("ab\b\r");
  MachineScope scope(frontEnd);
  SetColour(7, 0);
  ClearScreen();
  SetCursor(kFieldRow, 1);
  PrintText(std::string(kScreenColumns, '.'));
  // A copy taken before the edit, to compare with the screen afterwards. The colour changes next
  // so that the field's 15 on 4 can be told from the dots' 7 on 0.
  const ScreenImage before = ReadScreenImage();
  SetColour(15, 4);
  std::string text;
  // With room for one character, a is taken, b is refused, Backspace empties the field and Enter
  // ends it, so both cells end blank.
  EditLine(kFieldColumn, kFieldRow, text, 1);

  const ScreenImage& waiting = frontEnd.screensAtWait.at(1);  // after "a", the field full
  EXPECT_EQ(CharAt(waiting, kFieldRow, kFieldColumn + 1), kBlock);
  EXPECT_EQ(AttributeAt(waiting, kFieldRow, kFieldColumn + 1), 0x4F);

  const ScreenImage& after = ReadScreenImage();
  EXPECT_EQ(RowCells(after, kFieldRow, kFieldColumn - 1, 4), ".  .");
  for (int column = kFieldColumn; column <= kFieldColumn + 1; ++column) {
    EXPECT_EQ(AttributeAt(after, kFieldRow, column), 0x4F) << "column " << column;
  }
  // Only the field's cell and the cell after it, where the block stood, changed.
  for (int offset = 0; offset < kScreenBytes; ++offset) {
    // A row takes 160 bytes, two for each cell: offset 658 gives row 658 / 160 + 1 = 5 and column
    // 18 / 2 + 1 = 10, the first cell of the field.
    const int column = offset % 160 / 2 + 1;
    const bool inField = offset / 160 + 1 == kFieldRow && column >= kFieldColumn &&
                         column <= kFieldColumn + 1;
    if (!inField) {
      ASSERT_EQ(after[offset], before[offset]) << "offset " << offset;
    }
  }
}

TEST(LineEditor, EnterEndsTheLineBelowTheField) {
  ScriptedFrontEnd frontEnd("\r");
  MachineScope scope(frontEnd);
  std::string text = "ab";
  EditLine(kFieldColumn, kFieldRow, text, 5);
  EXPECT_EQ(CursorRow(), kFieldRow + 1);
  EXPECT_EQ(CursorColumn(), 1);
}

// A line end on the last row would scroll the screen under the field.
TEST(LineEditor, FieldOnTheLastRowNeverScrollsTheScreen) {
  ScriptedFrontEnd frontEnd;
  frontEnd.Press(kLeft[0]);
  frontEnd.Press(kHome[0]);
  frontEnd.Press(kEnd[0]);
  frontEnd.Type("\r");
  MachineScope scope(frontEnd);
  ClearScreen();
  // Scrolling by one line would lift this text to row 23 and the field to row 24.
  SetCursor(24, 1);
  PrintText("marker");
  std::string text = "abc";
  EditLine(kFieldColumn, kScreenRows, text, 5);
  EXPECT_EQ(RowCells(ReadScreenImage(), 24, 1, 6), "marker");
  EXPECT_EQ(RowCells(ReadScreenImage(), kScreenRows, kFieldColumn, 4), "abc ");
}

// A field that runs past column 80 goes on at column 1 of the next row, cell
// by cell, with the cursor keys moving through it as through one long line.
TEST(LineEditor, FieldPastTheRowEndContinuesOnTheNextRow) {
  ScriptedFrontEnd frontEnd("abcde");
  frontEnd.Press(kLeft[0]);
  frontEnd.Press(kLeft[0]);
  frontEnd.Press(kBackspace[0]);
  frontEnd.Type("\r");
  MachineScope scope(frontEnd);
  ClearScreen();
  std::string text;
  EditLine(78, 3, text, 5);

  // After five characters the index is 6, and 78 + 5 = 83 is column 3 of the next row.
  const ScreenImage& full = frontEnd.screensAtWait.at(5);
  EXPECT_EQ(RowCells(full, 3, 78, 3), "abc");
  EXPECT_EQ(RowCells(full, 4, 1, 3), "de\xDB");
  // Two Lefts go from 6 to 4, so Backspace takes c. The characters after it close up across the
  // row end: d moves from column 1 of row 4 to column 80 of row 3.
  EXPECT_EQ(text, "abde");
  EXPECT_EQ(RowCells(ReadScreenImage(), 3, 78, 3), "abd");
  EXPECT_EQ(RowCells(ReadScreenImage(), 4, 1, 3), "e  ");
}

TEST(LineEditor, UpAndDownMoveOneRowInALongField) {
  const std::string hundred(100, 'x');
  ScriptedFrontEnd frontEnd;
  for (const Keys& keys : {kUp, kUp, kDown, kDown, kEnter}) frontEnd.Press(keys[0]);
  MachineScope scope(frontEnd);
  ClearScreen();
  std::string text = hundred;
  EditLine(1, 3, text, 200);

  // Index 101 is row 4 column 21; Up goes to index 21, then refuses (21 - 80 < 1);
  // Down goes back to 101, then refuses (181 is past the end).
  EXPECT_EQ(frontEnd.beeps, 2);
  // Picture 1 follows the first Up and picture 3 the first Down. Index 101 lies past the text, so
  // its cell turns blank when the block leaves, while index 21 shows its x again.
  EXPECT_EQ(CharAt(frontEnd.screensAtWait.at(1), 3, 21), kBlock);
  EXPECT_EQ(CharAt(frontEnd.screensAtWait.at(1), 4, 21), ' ');
  EXPECT_EQ(CharAt(frontEnd.screensAtWait.at(3), 4, 21), kBlock);
  EXPECT_EQ(CharAt(frontEnd.screensAtWait.at(3), 3, 21), 'x');
  EXPECT_EQ(text, hundred);
}

}  // namespace
}  // namespace qel
