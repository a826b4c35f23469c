/*
 * Checks the emulated 80 by 25 text screen and the way a program run ends. The console tests draw
 * through the free functions while a MachineScope is alive, then read characters, attributes and
 * cursor back from that same machine state, so a test sets cursor and colours before it depends on
 * them. The run tests have no scope of their own: they hand RunProgram a body and inspect the
 * returned status and the closing message the scripted front end received. Several cases turn on
 * one rule: a full bottom right cell leaves the scroll pending until more text comes.
 */
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/run/closing_message.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/run/program_run.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/case_names.h"
#include "support/golden_screen.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

// The current screen's row and cells.
std::string RowText(int row) { return test::RowText(ReadScreenImage(), row); }
std::uint8_t AttributeAt(int row, int column) { return test::AttributeAt(ReadScreenImage(), row, column); }

class ConsoleTest : public ::testing::Test {
 protected:
  // Declared before the scope, which is built on it: members are destroyed in reverse order, so
  // the front end is still there when the machine goes.
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

struct PrintCase {
  const char* what;
  int startRow, startColumn;
  int length;
  int firstRow, firstColumn;  // where the first character lands
  // After the last cell of the screen is filled this is still 25, 80, because the move to a new
  // line is held back.
  int endRow, endColumn;      // the cursor afterwards
  bool scrolled;
};

class PrintRules : public ConsoleTest, public ::testing::WithParamInterface<PrintCase> {};

// A marker in row 1 reveals scrolling, since one scroll pushes it off the screen. The text begins
// with 'a', so finding 'a' at the expected cell shows where printing started. The cases therefore
// have to start below row 1, or the text would overwrite the marker.
TEST_P(PrintRules, PlacesTextAndCursor) {
  const PrintCase& c = GetParam();
  SetCursor(1, 1);
  PrintText("marker");
  SetCursor(c.startRow, c.startColumn);
  std::string text;
  for (int i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
  PrintText(text);
  if (c.scrolled) {
    EXPECT_NE(RowText(1).substr(0, 6), "marker") << c.what;
  } else {
    EXPECT_EQ(RowText(1).substr(0, 6), "marker") << c.what;
  }
  EXPECT_EQ(ReadScreenByte(CellOffset(c.firstRow, c.firstColumn)), 'a') << c.what;
  EXPECT_EQ(CursorRow(), c.endRow) << c.what;
  EXPECT_EQ(CursorColumn(), c.endColumn) << c.what;
}

// The choice depends on the cells left in the row. From column 70 there are 11: a text of 20 moves
// whole to row 4 and ends before column 21, while one of 100 fits no line, so it puts 11 on row 3,
// 80 on row 4 and 9 on row 5, leaving the cursor at column 10.
INSTANTIATE_TEST_SUITE_P(
    Console, PrintRules,
    ::testing::Values(
        PrintCase{"fits the rest of the line", 3, 10, 5, 3, 10, 3, 15, false},
        PrintCase{"does not fit the rest but fits a line: starts on the next line", 3, 70, 20, 4, 1,
                  4, 21, false},
        PrintCase{"longer than a line: starts here and wraps", 3, 70, 100, 3, 70, 5, 10, false},
        PrintCase{"fills the last cell of row 24: cursor to row 25", 24, 71, 10, 24, 71, 25, 1,
                  false},
        PrintCase{"fills the last cell of row 25: no scroll without more text", 25, 71, 10, 25,
                  71, 25, 80, false},
        PrintCase{"does not fit on row 25: scrolls and starts on the new row 25", 25, 75, 10, 25,
                  1, 25, 11, true},
        PrintCase{"exactly a line from column 1", 5, 1, 80, 5, 1, 6, 1, false}),
    test::NameFromMember<&PrintCase::what>{});

TEST_F(ConsoleTest, FillingTheLastCellScrollsOnlyWhenMoreTextFollows) {
  SetCursor(1, 1);
  PrintText("top");
  SetCursor(25, 80);
  PrintText("x");
  EXPECT_EQ(RowText(1).substr(0, 3), "top");
  EXPECT_EQ(ReadScreenByte(CellOffset(25, 80)), 'x');
  // The cursor reads column 80 both before a print there and after it, yet 'y' must not overwrite
  // 'x': the pending scroll lifts 'x' to row 24 first, and 'y' opens the new row 25.
  PrintText("y");  // more text: now the screen scrolls
  EXPECT_NE(RowText(1).substr(0, 3), "top");
  EXPECT_EQ(ReadScreenByte(CellOffset(24, 80)), 'x');
  EXPECT_EQ(ReadScreenByte(CellOffset(25, 1)), 'y');
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 2);
}

TEST_F(ConsoleTest, LineEndOnRow25ScrollsInTheCurrentColours) {
  SetColour(14, 1);
  SetCursor(1, 1);
  PrintText("top");
  SetCursor(25, 1);
  PrintText("bottom");
  // Changed after the text is printed, so that the attribute of the new bottom row shows which
  // colours filled it: those current at the scroll, not those of the text.
  SetColour(15, 4);
  EndLine();
  EXPECT_EQ(RowText(24).substr(0, 6), "bottom");
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(AttributeAt(25, 1), MakeAttribute(15, 4));
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
}

// Carriage return and line feed take a cell like any other byte: five bytes move the cursor from
// column 1 to 6 and the row stays 2.
TEST_F(ConsoleTest, ControlBytesArePrintedAsGlyphs) {
  SetCursor(2, 1);
  PrintText(std::string("\x01\r\n\x07\x1a", 5));
  EXPECT_EQ(RowText(2).substr(0, 5), std::string("\x01\r\n\x07\x1a", 5));
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 6);
}

TEST_F(ConsoleTest, TabPrintsBlanksUpToTheColumnOrGoesToTheNextLineFirst) {
  SetColour(15, 4);
  SetCursor(25, 1);
  TabToColumn(12);
  EXPECT_EQ(CursorColumn(), 12);
  // The tab stops before its target, so from column 1 to 12 it fills columns 1 to 11; column 11 is
  // the last cell it coloured.
  EXPECT_EQ(AttributeAt(25, 11), MakeAttribute(15, 4));
  TabToColumn(12);  // already there: nothing
  EXPECT_EQ(CursorColumn(), 12);
  SetCursor(3, 30);
  TabToColumn(10);
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 10);
  SetCursor(3, 5);
  TabToColumn(0);  // a column below 1 counts as 1
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, StatusBarPatternLeavesRow25Unscrolled) {
  // Tab to 80 and print one blank: the blank lands in column 80, nothing scrolls.
  SetCursor(1, 1);
  PrintText("top");
  SetCursor(25, 1);
  PrintText("line");
  TabToColumn(80);
  PrintText(" ");
  EXPECT_EQ(RowText(1).substr(0, 3), "top");
  EXPECT_EQ(RowText(25).substr(0, 4), "line");
}

// The low four bits hold the foreground, the next three the background, and the top bit is set for
// foregrounds from 16 up. Thus 30 on 1 is 14 plus blink: 0x0E + 0x10 + 0x80 = 0x9E.
TEST_F(ConsoleTest, AttributesCarryBlinkAndBackground) {
  const struct {
    int foreground, background;
    std::uint8_t attribute;
  } cases[] = {{7, 0, 0x07}, {14, 1, 0x1E}, {15, 4, 0x4F}, {30, 1, 0x9E}, {16, 7, 0xF0}};
  for (const auto& c : cases) {
    SetColour(c.foreground, c.background);
    SetCursor(1, 1);
    PrintText("x");
    EXPECT_EQ(AttributeAt(1, 1), c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST_F(ConsoleTest, ClearFillsInTheCurrentColoursAndHomesTheCursor) {
  SetColour(14, 1);
  SetCursor(10, 10);
  ClearScreen();
  // Cells are pairs of bytes, the character at the even offset and its attribute after it, hence
  // the step of 2.
  for (int offset = 0; offset < kScreenBytes; offset += 2) {
    ASSERT_EQ(ReadScreenByte(offset), ' ');
    ASSERT_EQ(ReadScreenByte(offset + 1), 0x1E);
  }
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
}

// The arguments lie just outside their ranges: rows 1 to 25, columns up to 80, foregrounds up to
// 31 because blink adds 16, backgrounds up to 7, and offsets 0 to 3999.
TEST_F(ConsoleTest, OutOfRangeArgumentsAreIllegalFunctionCalls) {
  const auto expectError5 = [](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall);
    }
  };
  expectError5([] { SetCursor(0, 1); });
  expectError5([] { SetCursor(26, 1); });
  expectError5([] { SetCursor(1, 81); });
  expectError5([] { SetColour(32, 0); });
  expectError5([] { SetColour(7, 8); });
  expectError5([] { ReadScreenByte(4000); });
  expectError5([] { WriteScreenByte(-1, 0); });
}

TEST(RunProgramTest, ErrorReportOnANewLineInGreyOnBlackAndExitStatusIsTheNumber) {
  ScriptedFrontEnd frontEnd;
  const int status = RunProgram(frontEnd, [&] {
    SetColour(14, 1);
    SetCursor(5, 10);
    PrintText("working");
    RaiseError(kInputPastEnd, ErrorSite::kLineReadPastEnd);
  });
  EXPECT_EQ(status, 62);
  EXPECT_TRUE(frontEnd.closed);
  // The statement position is the number of the place that raised the error.
  const std::string expected = "Error 62 at pgm-ctr: " + std::to_string(static_cast<int>(ErrorSite::kLineReadPastEnd));
  EXPECT_EQ(frontEnd.closing.text, expected);
}

// Keeps the last frame, which outlives the machine that drew it.
struct LastFrameFrontEnd : ScriptedFrontEnd {
  // The base class still handles the frame, so its scripted behaviour is kept; the copy is what
  // the test reads after RunProgram has returned.
  void Present(const ScreenImage& image, bool urgent) override {
    ScriptedFrontEnd::Present(image, urgent);
    last = image;
  }
  ScreenImage last{};
};

TEST(RunProgramTest, TheScreenShowsTheFixedReportAndTheDetailFollowsItOnlyAfterTheEnd) {
  LastFrameFrontEnd frontEnd;
  const int status = RunProgram(frontEnd, [&] {
    RaiseError(kDiskFull, ErrorSite::kHostWriteShort, "the disk is full; free some space and run the program again");
  });
  EXPECT_EQ(status, 61);
  const std::string fixed = "Error 61 at pgm-ctr: " + std::to_string(static_cast<int>(ErrorSite::kHostWriteShort));
  EXPECT_EQ(frontEnd.closing.text,
            fixed + "\nthe disk is full; free some space and run the program again");
  std::string row1;  // the cursor stood at the start of a line, so the report begins there
  for (int column = 1; column <= kScreenColumns; ++column) {
    row1 += static_cast<char>(frontEnd.last[CellOffset(1, column)]);
  }
  EXPECT_EQ(row1.substr(0, fixed.size()), fixed);
  // Blanks up to the end of the row prove that the detail was not printed behind the report.
  EXPECT_EQ(row1.substr(fixed.size()), std::string(kScreenColumns - fixed.size(), ' '));
  EXPECT_EQ(frontEnd.last[CellOffset(1, 1) + 1], MakeAttribute(7, 0));
}

// Memory the host refuses is a run-time error like any other: the report,
// the terminal given back, exit status 7; the files written so far are whole.
TEST(RunProgramTest, OutOfMemoryIsErrorSevenWithTheReport) {
  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  const int status = RunProgram(frontEnd, [] {
    OpenFile("open.txt", FileMode::kOutput, 1);
    WriteText(1, "written before");
    std::vector<std::string> hoard;
    hoard.emplace_back(10, 'x');
    // Thrown by hand in place of a refused allocation. The body never closes file 1, so the text
    // found in it afterwards depends on the run's own ending to write it out.
    throw std::bad_alloc();
  });
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(frontEnd.closed);
  const std::string fixed = "Error 7 at pgm-ctr: " + std::to_string(static_cast<int>(ErrorSite::kOutOfMemory));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // wording of the detail stays free except for the word "memory".
  EXPECT_EQ(frontEnd.closing.text.rfind(fixed + "\n", 0), 0u) << frontEnd.closing.text;
  EXPECT_NE(frontEnd.closing.text.find("memory"), std::string::npos);
  EXPECT_EQ(test::ReadHostFile("open.txt"), "written before");
}

TEST(RunProgramTest, EndProgramGivesItsStatusAndClosesTheFrontEnd) {
  ScriptedFrontEnd frontEnd;
  EXPECT_EQ(RunProgram(frontEnd, [] { EndProgram(0); }), 0);
  EXPECT_TRUE(frontEnd.closed);
  EXPECT_EQ(frontEnd.closing.text, "");
  ScriptedFrontEnd other;
  EXPECT_EQ(RunProgram(other, [] { EndProgram(1); }), 1);
}

// A later message replaces an earlier one together with its flag, and an error report replaces
// whatever was left, so "All done." cannot appear after a failure. Without a detail the report has
// no second line.
TEST(RunProgramTest, TheFrontEndIsClosedWithTheLastClosingMessageOrTheErrorReportInstead) {
  ScriptedFrontEnd frontEnd;
  RunProgram(frontEnd, [] {
    LeaveClosingMessage("first", false);
    LeaveClosingMessage("Write to someone.", true);
    EndProgram(1);
  });
  EXPECT_EQ(frontEnd.closing, (ClosingMessage{"Write to someone.", true}));
  ScriptedFrontEnd failing;
  RunProgram(failing, [] {
    LeaveClosingMessage("All done.", false);
    RaiseError(kDiskFull, ErrorSite::kHostWriteShort);
  });
  EXPECT_EQ(failing.closing,
            (ClosingMessage{"Error 61 at pgm-ctr: " + std::to_string(static_cast<int>(ErrorSite::kHostWriteShort)), true}));
}

TEST(RunProgramTest, TheRunStartsInGreyOnBlack) {
  ScriptedFrontEnd frontEnd;
  // The colours are read inside the body because they belong to the machine of the run, before
  // anything has set them.
  RunProgram(frontEnd, [] {
    EXPECT_EQ(CurrentForeground(), 7);
    EXPECT_EQ(CurrentBackground(), 0);
  });
}

}  // namespace
}  // namespace qel
