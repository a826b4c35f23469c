/*
 * Drives the installer's menu with scripted keys and checks the column arithmetic, the version
 * line on row 25, repeated prompts and both ways out. A test sets up a scratch directory and, if
 * wanted, qel.vrs, then queues keys in the InstallerRun before RunWithKeys starts the program.
 * Afterwards it compares the screens captured at the key waits, the exit status, the closing
 * message and the file contents.
 */
#include "driver/menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/console/console.h"
#include "platform/console/dos_keys.h"
#include "platform/run/machine.h"
#include "platform/run/program_run.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "qel_settings.h"
#include "support/golden_screen.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

using test::ReadHostFile;
using test::ScratchDir;
using test::WriteHostFile;

using test::AttributeAt;
using test::RowText;

// Runs the installer to its end with the given keys; the screens seen at every
// wait for a key are in frontEnd.screensAtWait.
struct InstallerRun {
  ScriptedFrontEnd frontEnd;
  // Stays -1 if RunProgram throws instead of returning a status.
  int status = -1;
  ScreenImage finalScreen{};
};

// Queue the keys in run.frontEnd before this call, since the program runs to its end inside it.
void RunWithKeys(InstallerRun& run) {
  run.status = RunProgram(run.frontEnd, [&run] {
    try {
      RunInstaller();
    } catch (const ProgramEnd&) {
      // The screen is copied while the program is still inside RunProgram. The rethrow then lets
      // RunProgram see the ProgramEnd as usual. An end by another exception leaves finalScreen all
      // zero.
      run.finalScreen = ReadScreenImage();
      throw;
    }
  });
}

TEST(CentredColumnTest, HalvesGoToTheEvenNeighbour) {
  const struct {
    // The columns equal 41 - length / 2, with a half rounded to the even neighbour: 59 gives 11.5
    // and so 12, 61 gives 10.5 and so 10. A text wider than the screen gives a column below 1: 85
    // gives -1.5 and so -2.
    int length, column;
  } cases[] = {{59, 12}, {61, 10}, {0, 41}, {1, 40}, {3, 40}, {5, 38}, {78, 2}, {85, -2}};
  for (const auto& c : cases) EXPECT_EQ(CentredColumn(c.length), c.column) << c.length;
}

TEST(StartupTest, MissingVersionFileIsCreatedAndShownCentredOnTheStatusBar) {
  ScratchDir dir;
  InstallerRun run;
  run.frontEnd.Type("2\r");
  RunWithKeys(run);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadHostFile("qel.vrs"), std::string(settings::kDefaultVersionLine) + "\r\n");
  // 59 characters of version line plus CR and LF.
  EXPECT_EQ(ReadHostFile("qel.vrs").size(), 61u);

  // Stops the test here when no wait was recorded, because front() on an empty vector is
  // undefined.
  ASSERT_FALSE(run.frontEnd.screensAtWait.empty());
  const ScreenImage& menu = run.frontEnd.screensAtWait.front();
  const std::string row25 = RowText(menu, 25);
  EXPECT_EQ(row25.substr(11, 59), settings::kDefaultVersionLine);  // columns 12 to 70
  EXPECT_EQ(row25.substr(0, 11), std::string(11, ' '));
  EXPECT_EQ(row25.substr(70), std::string(10, ' '));
  for (int column = 1; column <= 80; ++column) {
    ASSERT_EQ(AttributeAt(menu, 25, column), MakeAttribute(15, 4)) << column;
  }
  // The rest of the screen is blue; the title box and the prompt are there.
  EXPECT_EQ(AttributeAt(menu, 1, 1), MakeAttribute(14, 1));
  EXPECT_EQ(RowText(menu, 21).substr(31, 13), "Your choice: ");
  EXPECT_NE(RowText(menu, 5).find("Upgrade To QEL V6.2plus Today !"), std::string::npos);
}

TEST(StartupTest, OnlyTheFirstLineOfASeveralLineVersionFileIsShownAndTheFileStays) {
  ScratchDir dir;
  const std::string content = "QEL 6.2 first line\r\nsecond line\r\n";
  WriteHostFile("qel.vrs", content);
  InstallerRun run;
  run.frontEnd.Type("2\r");
  RunWithKeys(run);
  const std::string row25 = RowText(run.frontEnd.screensAtWait.front(), 25);
  EXPECT_NE(row25.find("QEL 6.2 first line"), std::string::npos);
  EXPECT_EQ(row25.find("second"), std::string::npos);
  EXPECT_EQ(ReadHostFile("qel.vrs"), content);
}

TEST(StartupTest, AnEmptyFirstLineLeavesOnlyRedBlanks) {
  ScratchDir dir;
  // The first line exists but has no characters, unlike the file of zero bytes in the next test,
  // which ends in an error.
  WriteHostFile("qel.vrs", "\r\nrest\r\n");
  InstallerRun run;
  run.frontEnd.Type("2\r");
  RunWithKeys(run);
  const ScreenImage& menu = run.frontEnd.screensAtWait.front();
  EXPECT_EQ(RowText(menu, 25), std::string(80, ' '));
  EXPECT_EQ(AttributeAt(menu, 25, 1), MakeAttribute(15, 4));
  EXPECT_EQ(AttributeAt(menu, 25, 80), MakeAttribute(15, 4));
}

TEST(StartupTest, AnEmptyVersionFileEndsInTheErrorReport62) {
  ScratchDir dir;
  WriteHostFile("qel.vrs", "");
  InstallerRun run;
  // No keys are queued: the run is expected to end before the menu asks for one.
  RunWithKeys(run);
  EXPECT_EQ(run.status, 62);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(run.frontEnd.closing.text.rfind("Error 62 at pgm-ctr: ", 0), 0u) << run.frontEnd.closing.text;
}

TEST(StartupTest, ChoicesOutsideOneAndTwoAskAgainWithNothingElseChanged) {
  ScratchDir dir;
  InstallerRun run;
  // The literal is split because \x1b followed directly by 2 would be read as one longer hex
  // escape.
  run.frontEnd.Type("3\r0\r\r\x1b" "2\r");
  RunWithKeys(run);
  EXPECT_EQ(run.status, 0);
  // Each new prompt shows the same screen as the first one: the digit is
  // cleared by the new field, nothing else moved.
  const auto& waits = run.frontEnd.screensAtWait;
  // One wait for each of the eight keys. Waits 1, 3 and 7 come just after a typed digit, so they
  // differ from the first screen and are not compared.
  ASSERT_EQ(waits.size(), 8u);
  const ScreenImage& first = waits[0];
  const std::size_t promptWaits[] = {2, 4, 5, 6};  // after "3\r", "0\r", "\r", Esc
  for (std::size_t at : promptWaits) {
    // Goes byte by byte, so both characters and colours must match.
    for (int offset = 0; offset < kScreenBytes; ++offset) {
      ASSERT_EQ(waits[at][offset], first[offset]) << "wait " << at << " offset " << offset;
    }
  }
}

// Leaving from outside the screen (a terminal too small for it) at the menu
// is choice 2.
TEST(StartupTest, ChoosingTwoOrLeavingAtTheMenuClearsToGreyOnBlackAndWritesNothing) {
  for (const bool leave : {false, true}) {
    ScratchDir dir;
    WriteHostFile("qel.vrs", "QEL 6.2\r\n");
    InstallerRun run;
    if (leave) {
      // The refused digit 3 is still in the field when the request to leave arrives, so leaving
      // must win over what was typed.
      run.frontEnd.Type("3");
      run.frontEnd.AskToLeave();
    } else {
      run.frontEnd.Type("2\r");
    }
    RunWithKeys(run);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.frontEnd.closing, ClosingMessage{});
    // Every wait of the menu may be left.
    EXPECT_EQ(run.frontEnd.waits, std::vector<KeyWait>(2, KeyWait::kMayLeave));
    // A cell is two bytes, the character at the even offset and its attribute after it.
    for (int offset = 0; offset < kScreenBytes; offset += 2) {
      ASSERT_EQ(run.finalScreen[offset], ' ');
      ASSERT_EQ(run.finalScreen[offset + 1], MakeAttribute(7, 0));
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      ++entries;
    }
    // The one entry is the qel.vrs written above under its relative name, so the scratch directory
    // has to be the current one during the run.
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(ReadHostFile("qel.vrs"), "QEL 6.2\r\n");
  }
}

}  // namespace
}  // namespace qel
