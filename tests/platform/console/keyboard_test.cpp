/*
 * Exercises key input, the way out at a wait, the beep and the code page 437 text helpers. Key
 * tests queue input on a ScriptedFrontEnd, then put it in force with a MachineScope or RunProgram.
 * ReadKey, WaitKey and Beep take no front end as argument, so one of the two must be in place
 * before they are called. The text tests at the end need neither, as those helpers work on their
 * arguments alone.
 */
#include "platform/console/keyboard.h"

#include <gtest/gtest.h>

#include "platform/console/dos_keys.h"
#include "platform/console/console.h"
#include "core/dos_text.h"
#include "platform/run/leaving.h"
#include "platform/run/machine.h"
#include "platform/run/program_run.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"

namespace qel {
namespace {

TEST(KeyboardTest, ReadWithoutWaitingGivesNothingACharacterOrAnExtendedKey) {
  ScriptedFrontEnd frontEnd;
  frontEnd.Type("a");
  frontEnd.PressExtended(scan::kLeft);
  MachineScope scope(frontEnd);
  EXPECT_EQ(ReadKey(), "a");
  // An extended key is a zero character followed by its scan code, here 'K' (75). The explicit
  // length 2 is needed because a plain literal would end at the zero.
  EXPECT_EQ(ReadKey(), std::string("\0K", 2));
  EXPECT_EQ(ReadKey(), "");
}

TEST(KeyboardTest, FunctionKeyStringsArriveOneCharacterPerRead) {
  ScriptedFrontEnd frontEnd;
  frontEnd.PressExtended(scan::kF1);
  frontEnd.PressExtended(scan::kF1 + 1);
  frontEnd.PressExtended(scan::kF1 + 2);
  frontEnd.PressExtended(scan::kF1 + 4);  // F5: nothing assigned
  frontEnd.Type("z");
  MachineScope scope(frontEnd);
  // The presses were queued before any string was assigned, so a key must be turned into its
  // string when it is fetched, not when it is pressed.
  AssignFunctionKey(1, "ab");
  AssignFunctionKey(2, "~");
  AssignFunctionKey(3, "\x03");
  EXPECT_EQ(WaitKey(), "a");
  EXPECT_EQ(ReadKey(), "b");  // the rest is waiting, as if typed
  EXPECT_EQ(WaitKey(), "~");
  EXPECT_EQ(WaitKey(), "\x03");
  // Without a string the key comes through as an extended key: F1 is scan code 59, so F5 is 63,
  // which is '?'.
  EXPECT_EQ(WaitKey(), std::string("\0?", 2));
  EXPECT_EQ(WaitKey(), "z");
}

TEST(KeyboardTest, FunctionKeyAssignmentIsChecked) {
  ScriptedFrontEnd frontEnd;
  MachineScope scope(frontEnd);
  // Keys 1 to 10 take a string of at most 15 characters; the cases sit on both sides of each
  // limit.
  EXPECT_THROW(AssignFunctionKey(0, "x"), RuntimeError);
  EXPECT_THROW(AssignFunctionKey(11, "x"), RuntimeError);
  EXPECT_THROW(AssignFunctionKey(1, std::string(16, 'x')), RuntimeError);
  EXPECT_NO_THROW(AssignFunctionKey(10, std::string(15, 'x')));
}

TEST(KeyboardTest, WaitingAfterTheScriptRanOutFailsInsteadOfHanging) {
  ScriptedFrontEnd frontEnd;
  MachineScope scope(frontEnd);
  EXPECT_THROW(WaitKey(), KeysRanOut);
}

TEST(KeyboardTest, WaitsMayBeLeftOnlyWhileLeavingIsAllowed) {
  ScriptedFrontEnd frontEnd("abcd");
  MachineScope scope(frontEnd);
  WaitKey();
  {
    const LeavingAllowed outer;
    WaitKey();
    {
      const LeavingAllowed inner;
      WaitKey();
    }
    // The inner scope has ended but the outer one still holds, so this wait may be left too. A
    // plain flag cleared by the inner destructor would fail here.
    WaitKey();
  }
  EXPECT_EQ(frontEnd.waits, (std::vector<KeyWait>{KeyWait::kKeyOnly, KeyWait::kMayLeave,
                                                  KeyWait::kMayLeave, KeyWait::kMayLeave}));
  EXPECT_FALSE(LeavingIsAllowed());
}

// As the program's own way out: light grey on black, the screen cleared,
// files closed, exit status 0.
TEST(KeyboardTest, LeavingAtAWaitThatMayBeLeftEndsTheRunAsTheProgramsOwnWayOut) {
  ScriptedFrontEnd frontEnd;
  frontEnd.AskToLeave();
  ScreenImage last{};
  bool after = false;
  const int status = RunProgram(frontEnd, [&] {
    SetColour(14, 1);
    ClearScreen();
    PrintText("menu");
    const LeavingAllowed leaving;
    try {
      WaitKey();
    } catch (const ProgramEnd&) {
      // The screen is read while the machine still exists. The exception must then go on to
      // RunProgram, which turns it into the exit status.
      last = ReadScreenImage();
      throw;
    }
    after = true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(after);
  // Each cell is two bytes, the character and then its attribute. The yellow on blue set earlier
  // would show up in the second.
  for (int offset = 0; offset < kScreenBytes; offset += 2) {
    ASSERT_EQ(last[offset], ' ');
    ASSERT_EQ(last[offset + 1], MakeAttribute(7, 0));
  }
}

TEST(KeyboardTest, AskingToLeaveWhereItIsNotAllowedIsDropped) {
  ScriptedFrontEnd frontEnd;
  frontEnd.AskToLeave();
  frontEnd.Type("y");
  MachineScope scope(frontEnd);
  EXPECT_EQ(WaitKey(), "y");
}

TEST(KeyboardTest, BeepGoesToTheFrontEnd) {
  ScriptedFrontEnd frontEnd;
  MachineScope scope(frontEnd);
  Beep();
  Beep();
  EXPECT_EQ(frontEnd.beeps, 2);
}

TEST(DosTextTest, CaseFoldingCoversAsciiAndTheSevenCodePagePairs) {
  // The two strings match position by position, so \x8E (Ä) pairs with \x84 (ä) and \x80 (Ç) with
  // \x87 (ç).
  const std::string capitals = "AZ\x8E\x99\x9A\x90\xA5\x8F\x80";
  const std::string smalls = "az\x84\x94\x81\x82\xA4\x86\x87";
  EXPECT_EQ(ToLowerDos(capitals), smalls);
  EXPECT_EQ(ToUpperDos(smalls), capitals);
  EXPECT_EQ(ToLowerDos("Y1 n@["), "y1 n@[");
  EXPECT_EQ(ToLowerDos("\xE1"), "\xE1");  // ß has no capital here
}

TEST(DosTextTest, TrimRemovesBlanksOnly) {
  EXPECT_EQ(TrimBlanks("  y "), "y");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks("\ty"), "\ty");
}

TEST(DosTextTest, CodePage437RoundTripsThroughUtf8) {
  std::string all;
  // Bytes 32 and 255 must both come back as themselves, so the UTF-8 form has to keep them apart
  // although both look blank on the screen.
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  std::string back;
  ASSERT_TRUE(Utf8ToCp437(Cp437ToUtf8(all), back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(Cp437ToUtf8("\x84\xC9"), "ä╔");
  EXPECT_FALSE(Utf8ToCp437("\xE2\x82\xAC", back));  // the euro sign has no byte
  EXPECT_FALSE(Utf8ToCp437("\xC3", back));          // cut short
}

TEST(DosTextTest, ScreenGlyphsForControlCodesAndBlanks) {
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(Cp437ToUnicode(255), U' ');
  EXPECT_EQ(Cp437ToUnicode(1), U'☺');
  EXPECT_EQ(Cp437ToUnicode(127), U'⌂');
  EXPECT_EQ(Cp437ToUnicode(219), U'█');
  EXPECT_EQ(Cp437ToUnicode(201), U'╔');
}

}  // namespace
}  // namespace qel
