/*
 * Asks questions in a box with scripted keys and checks the answer returned, the field's content,
 * the screen during the question and the screen afterwards. AskQuestion shows one box and returns
 * the trimmed input, while AskUntilValid goes on asking until the answer is one of the given
 * letters and returns it in lower case. The answer string passed in is both the starting content
 * of the field and the place where the typed text ends up. Entry n of screensAtWait is the screen
 * before key n, which lets the tests look at a box that has since vanished.
 */
#include "tui/question_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "platform/console/screen.h"
#include "support/case_names.h"
#include "support/golden_screen.h"

namespace qel {
namespace {

constexpr char kBlock = '\xDB';
constexpr std::uint8_t kWhiteOnRed = 0x4F;
// Two bars make three lines, the longest with 60 characters. The text then runs from column 11 to
// 70, inside borders in columns 8 and 73.
const std::string kDiskSpaceQuestion =
    "This upgrade will need about 4MB of hard disk space (most of|it temporarily). Are you sure "
    "you have enough space for the|upgrade (y/n) ?";

using test::AttributeAt;
using test::CharAt;
// The character bytes of count cells from row, column on.
constexpr auto RowCells = test::ScreenBytes;

// The screen the question is asked over: the installer's blue background
// with something on it that the box must leave untouched.
void PaintBackground() {
  SetColour(14, 1);
  ClearScreen();
  for (int row = 1; row <= kScreenRows; ++row) {
    SetCursor(row, 1);
    // Rows 1 to 25 get the letters b to z, one for each, so a row put back in the wrong place
    // shows up in a comparison.
    PrintText(std::string(79, static_cast<char>('a' + row % 26)));
  }
  // Other colours on the last row make the comparison notice attributes that are not restored, and
  // not just characters.
  SetColour(15, 4);
  SetCursor(kScreenRows, 30);
  PrintText("status bar");
}

TEST(QuestionBox, DiskSpaceQuestionAsTheUserSeesIt) {
  ScriptedFrontEnd frontEnd("y\r");
  MachineScope scope(frontEnd);
  PaintBackground();
  std::string answer;
  EXPECT_EQ(AskUntilValid("yn", kDiskSpaceQuestion, answer), "y");

  const ScreenImage& asking = frontEnd.screensAtWait.at(0);
  test::ExpectScreenMatches("question_box_disk_space", asking);
  // The parts the golden screen rests on, spelled out.
  EXPECT_EQ(CharAt(asking, 10, 8), '\xC9');  // window rows 10 to 16, columns 7 to 74
  EXPECT_EQ(CharAt(asking, 16, 73), '\xBC');
  EXPECT_EQ(RowCells(asking, 11, 11, 12), "This upgrade");
  EXPECT_EQ(RowCells(asking, 13, 11, 15), "upgrade (y/n) ?");
  // The row between question and field stays empty. With three text lines on rows 11 to 13, that
  // puts the field on row 15.
  EXPECT_EQ(RowCells(asking, 14, 10, 62), std::string(62, ' '));
  EXPECT_EQ(CharAt(asking, 15, 40), kBlock);
  EXPECT_EQ(AttributeAt(asking, 15, 40), kWhiteOnRed);
  // Blank neighbours show that the field is a single block wide and stands in column 40.
  EXPECT_EQ(CharAt(asking, 15, 39), ' ');
  EXPECT_EQ(CharAt(asking, 15, 41), ' ');
}

// expected and answerAfter differ when a capital is typed: the result is lowered, the field's text
// is not. For "Y" they are "y" and "Y".
struct AnswerCase {
  const char* name;
  std::string keys;  // a 0 and the byte after it are one extended key
  std::string expected;
  std::string answerAfter;  // the field's last content, case as typed
  int beeps;
  std::string secondRoundField;  // columns 40 and 41 when the second round starts; "" if none
};

// Failures name the case instead of dumping its bytes.
using test::PrintTo;

// A refused answer stays in the field for the next round. In "x\ry\by\r" the field is full with x,
// so the first y beeps, the backspace removes the x, and the second y is taken.
const AnswerCase kAnswerCases[] = {
    {"SmallY", "y\r", "y", "y", 0, ""},
    {"CapitalYIsLowered", "Y\r", "y", "Y", 0, ""},
    {"CapitalNIsLowered", "N\r", "n", "N", 0, ""},
    {"EmptyAnswerAsksAgainWithAnEmptyField", "\ry\r", "y", "y", 0, "\xDB "},
    {"RefusedLetterStaysInTheNextField", "x\ry\by\r", "y", "y", 1, "x\xDB"},
    {"BlankIsTrimmedAwayAndAsksAgain", " \r\bn\r", "n", "n", 0, " \xDB"},
    {"LeftThenDeleteAlsoClearsTheField", std::string("x\r\0K\0Sn\r", 8), "n", "n", 0, "x\xDB"},
    {"DigitIsRefused", "1\r\by\r", "y", "y", 0, "1\xDB"},
};

// Queues the keys and also returns them, because their indexes are needed to find the matching
// entry in screensAtWait.
std::vector<DosKey> PressKeys(ScriptedFrontEnd& frontEnd, std::string_view typed) {
  std::vector<DosKey> keys;
  for (std::size_t n = 0; n < typed.size(); ++n) {
    // A zero takes the byte after it along as the scan code, and ++n skips that byte. The strings
    // with such keys are built with an explicit length, since they would otherwise end at the
    // first zero.
    if (typed[n] == '\0' && n + 1 < typed.size()) {
      keys.push_back(DosKey{0, static_cast<std::uint8_t>(typed[++n])});
    } else {
      keys.push_back(DosKey{static_cast<std::uint8_t>(typed[n]), 0});
    }
    frontEnd.Press(keys.back());
  }
  return keys;
}

class AskUntilValidAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(AskUntilValidAnswers, GiveOneOfTheValidLetters) {
  const AnswerCase& c = GetParam();
  ScriptedFrontEnd frontEnd;
  const std::vector<DosKey> keys = PressKeys(frontEnd, c.keys);
  MachineScope scope(frontEnd);
  PaintBackground();
  // A copy made before the question; the screen afterwards must equal it, however many rounds were
  // needed.
  const ScreenImage before = ReadScreenImage();
  std::string answer;

  EXPECT_EQ(AskUntilValid("yn", kDiskSpaceQuestion, answer), c.expected);
  EXPECT_EQ(answer, c.answerAfter);
  EXPECT_EQ(frontEnd.beeps, c.beeps);
  EXPECT_EQ(frontEnd.KeysLeft(), 0u);
  EXPECT_TRUE(ReadScreenImage() == before) << "the box must vanish";

  if (!c.secondRoundField.empty()) {
    // The first Enter is the end of the first round; the next wait is the
    // second round's first.
    const auto firstEnter = static_cast<std::size_t>(
        std::find(keys.begin(), keys.end(), DosKey{'\r', 0}) - keys.begin());
    // Guards the index below. For "x\ry\by\r" the Enter is key 1, so entry 2 is the first screen
    // of the second round and at least three entries are needed.
    ASSERT_GT(frontEnd.screensAtWait.size(), firstEnter + 1);
    const ScreenImage& secondRound = frontEnd.screensAtWait[firstEnter + 1];
    EXPECT_EQ(RowCells(secondRound, 15, 40, 2), c.secondRoundField);
    EXPECT_EQ(RowCells(secondRound, 11, 11, 12), "This upgrade") << "the box is shown again";
  }
}

INSTANTIATE_TEST_SUITE_P(QuestionBox, AskUntilValidAnswers, testing::ValuesIn(kAnswerCases),
                         [](const testing::TestParamInfo<AnswerCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

TEST(QuestionBox, ValidLettersAreComparedInLowerCase) {
  ScriptedFrontEnd frontEnd("j\r");
  MachineScope scope(frontEnd);
  std::string answer;
  // The typed j matches although the valid letters are given as capitals, and the result is in
  // lower case too.
  EXPECT_EQ(AskUntilValid("JN", "Continue?", answer), "j");
}

// A first answer longer than one character must not pass as a piece of the
// valid letters.
TEST(QuestionBox, LongFirstAnswerIsNotAValidAnswer) {
  ScriptedFrontEnd frontEnd("\r\by\r");
  MachineScope scope(frontEnd);
  // The first Enter submits this unchanged. A plain substring search would find "yn" in the valid
  // letters and accept it, so the length has to count as well.
  std::string answer = "yn";
  EXPECT_EQ(AskUntilValid("yn", "Continue?", answer), "y");
  EXPECT_EQ(answer, "y");
}

TEST(QuestionBox, AskQuestionTrimsTheResultButNotTheField) {
  ScriptedFrontEnd frontEnd(" ab \r");
  MachineScope scope(frontEnd);
  std::string answer;
  EXPECT_EQ(AskQuestion("Name?", 5, answer, "Title"), "ab");
  // The blanks are cut from the returned copy only; the caller's string keeps the four characters
  // as typed.
  EXPECT_EQ(answer, " ab ");
}

TEST(QuestionBox, AskQuestionOffersTheCallersAnswer) {
  ScriptedFrontEnd frontEnd("c\r");
  MachineScope scope(frontEnd);
  std::string answer = "ab";
  EXPECT_EQ(AskQuestion("Name?", 5, answer, ""), "abc");
  // The block starts behind the offered text, so typing adds to it and does not replace it: "ab"
  // and c give "abc".
  EXPECT_EQ(RowCells(frontEnd.screensAtWait.at(0), 13, 38, 3), "ab\xDB");
}

TEST(QuestionBox, ScreenAfterAskQuestionIsTheScreenBefore) {
  ScriptedFrontEnd frontEnd("yes\r");
  MachineScope scope(frontEnd);
  PaintBackground();
  SetCursor(3, 3);
  const ScreenImage before = ReadScreenImage();
  std::string answer;
  EXPECT_EQ(AskQuestion("First line|second line", 3, answer, "Question"), "yes");
  // Without this the comparison below would also pass if no box had ever been drawn.
  EXPECT_FALSE(frontEnd.screensAtWait.at(0) == before) << "the box was shown";
  EXPECT_TRUE(ReadScreenImage() == before);
}

// The field stands on the box's last interior row, at 41 - answerLen / 2
// rounded with halves to the even column.
TEST(QuestionBox, FieldIsCentredOnTheLastInteriorRow) {
  struct Placement {
    std::string prompt;
    int answerLen;
    int row;
    int column;
  };
  // Half to even explains the columns: length 1 gives 40.5 and so 40, length 3 gives 39.5 and also
  // 40, length 5 gives 38.5 and so 38, and length 7 gives 37.5 and also 38. The row is 12 plus the
  // number of prompt lines.
  const Placement placements[] = {
      {"One line", 1, 13, 40}, {"One line", 2, 13, 40},      {"One line", 3, 13, 40},
      {"One line", 4, 13, 39}, {"One line", 5, 13, 38},      {"One line", 7, 13, 38},
      {"Two|lines", 1, 14, 40}, {"Four|short|lines|here", 1, 16, 40},
  };
  for (const Placement& placement : placements) {
    SCOPED_TRACE(testing::Message() << '"' << placement.prompt << "\" answerLen "
                                    << placement.answerLen);
    // A new front end and machine for each placement, so entry 0 of screensAtWait belongs to this
    // question.
    ScriptedFrontEnd frontEnd("\r");
    MachineScope scope(frontEnd);
    std::string answer;
    AskQuestion(placement.prompt, placement.answerLen, answer, "");
    const ScreenImage& asking = frontEnd.screensAtWait.at(0);
    EXPECT_EQ(CharAt(asking, placement.row, placement.column), kBlock);
    EXPECT_EQ(AttributeAt(asking, placement.row, placement.column), kWhiteOnRed);
    // The horizontal border right under the block proves that the field is on the last interior
    // row, whatever the height of the box.
    EXPECT_EQ(CharAt(asking, placement.row + 1, placement.column), '\xCD') << "bottom border below";
  }
}

}  // namespace
}  // namespace qel
