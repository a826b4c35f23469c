#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/console/console.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/golden_screen.h"
#include "tui/progress_box.h"

namespace qel {
namespace {

// The three cells of the percentage, ending where the box's "0" stands.
std::string PercentCells() { return test::RowText(ReadScreenImage(), 15).substr(30, 3); }

class ProgressBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetColour(14, 1);
    ClearScreen();
  }
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(ProgressBoxTest, StartsAtZeroInBrightWhiteOnCyan) {
  ShowProgressBox();
  EXPECT_EQ(test::RowText(ReadScreenImage(), 15).substr(28, 12), "    0 % done");
  EXPECT_EQ(CurrentForeground(), 15);
  EXPECT_EQ(CurrentBackground(), 3);
}

// Halves round up, also where floating point computes 57.5 as 57.4999...
TEST_F(ProgressBoxTest, PercentagesRoundHalvesUp) {
  const struct {
    std::int64_t done;
    std::int64_t blocks;
    const char* shown;
  } cases[] = {{1, 8, " 13"},   {3, 8, " 38"},  {4, 8, " 50"},  {5, 8, " 63"},  {7, 8, " 88"},
               {23, 40, " 58"}, {1, 40, "  3"}, {39, 40, " 98"}, {1, 117, "  1"}, {58, 117, " 50"},
               {117, 117, "100"}};
  ShowProgressBox();
  for (const auto& c : cases) {
    ShowPercentDone(c.done, c.blocks);
    EXPECT_EQ(PercentCells(), c.shown) << c.done << " of " << c.blocks;
  }
}

// Most blocks leave the figure as it was: the screen and the cursor stay as
// the first print left them and no frame is drawn for it; a new box shows
// its first figure whatever the last box showed.
TEST_F(ProgressBoxTest, AnUnchangedFigureIsNotDrawnAgain) {
  ShowProgressBox();
  ShowPercentDone(3, 400);  // "  1" (0.75)
  const ScreenImage afterFirst = ReadScreenImage();
  const int frames = frontEnd.frames;
  SetCursor(2, 2);
  ShowPercentDone(4, 400);  // still "  1"
  EXPECT_EQ(frontEnd.frames, frames);
  EXPECT_TRUE(ReadScreenImage() == afterFirst) << test::DescribeScreenDifferences(afterFirst, ReadScreenImage());
  ShowPercentDone(6, 400);  // "  2"
  EXPECT_EQ(PercentCells(), "  2");
  EXPECT_EQ(CursorRow(), 16);
  EXPECT_EQ(CursorColumn(), 1);

  RemoveProgressBox();
  ShowProgressBox();
  SetCursor(2, 2);
  ShowPercentDone(6, 400);
  EXPECT_EQ(PercentCells(), "  2");
  EXPECT_EQ(CursorRow(), 16);
}

TEST_F(ProgressBoxTest, RemovingTheBoxBringsBackTheScreenAndKeepsTheColours) {
  SetCursor(3, 3);
  PrintText("behind the box");
  const ScreenImage before = ReadScreenImage();
  ShowProgressBox();
  ShowPercentDone(1, 2);
  RemoveProgressBox();
  EXPECT_TRUE(ReadScreenImage() == before) << test::DescribeScreenDifferences(before, ReadScreenImage());
  EXPECT_EQ(CurrentForeground(), 15);
  EXPECT_EQ(CurrentBackground(), 3);
}

}  // namespace
}  // namespace qel
