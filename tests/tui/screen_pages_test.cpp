/*
 * Checks that SaveOrRestoreScreen copies the whole screen to one of eight pages in a block and
 * back. A call (0, n) saves the screen into page n and (n, 0) brings page n back; in (0, 0) the
 * second zero is page 0, so that call saves. The tests fill the screen with a known pattern, save
 * it, change the screen and compare whole images, or look into the block itself.
 */
#include "tui/screen_pages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/console/console.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "tui/framed_window.h"

namespace qel {
namespace {

class ScreenPagesTest : public ::testing::Test {
 protected:
  // A screen whose every byte differs from its neighbours', so that a copy
  // that is shifted or short shows.
  void FillScreen(std::uint8_t seed) {
    ScreenImage image;
    // Each step adds 31 modulo 256: with seed 1 the bytes start 1, 32, 63, and offset 9 wraps from
    // 280 to 24. The seed is added to every byte, so two different seeds give screens that differ
    // everywhere.
    for (int offset = 0; offset < kScreenBytes; ++offset) {
      image[offset] = static_cast<std::uint8_t>(offset * 31 + seed);
    }
    WriteScreenImage(image);
  }

  ScreenPageBlock& Pages() { return ScreenPages(); }

  // Declared before scope, which is built on it: members are destroyed in reverse order, so the
  // front end outlives the machine.
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(ScreenPagesTest, RestoreBringsBackEveryByteUnderBoxesAndShadows) {
  FillScreen(1);
  const ScreenImage before = ReadScreenImage();
  SaveOrRestoreScreen(0, 3);
  DrawFramedWindow(10, 50, 4, 8, 15, 3, "some|text", 15, 1, "title");
  // If the box changed nothing, a restore that did nothing would pass too.
  ASSERT_NE(ReadScreenImage(), before);
  SaveOrRestoreScreen(3, 0);
  EXPECT_EQ(ReadScreenImage(), before);
}

TEST_F(ScreenPagesTest, EachPageIsItsOwnSliceOfTheBlock) {
  for (int page = 0; page < 8; ++page) {
    std::fill(Pages().begin(), Pages().end(), std::uint8_t{0xEE});
    FillScreen(static_cast<std::uint8_t>(page));
    SaveOrRestoreScreen(0, page);
    const ScreenImage& screen = ReadScreenImage();
    for (int offset = 0; offset < 8 * kScreenBytes; ++offset) {
      const bool inPage = offset / kScreenBytes == page;
      const std::uint8_t expected = inPage ? screen[offset % kScreenBytes] : 0xEE;
      ASSERT_EQ(Pages()[offset], expected) << "page " << page << ", block byte " << offset;
    }
  }
}

TEST_F(ScreenPagesTest, TheSecondSaveIntoAPageWins) {
  FillScreen(1);
  SaveOrRestoreScreen(0, 3);
  FillScreen(2);
  const ScreenImage second = ReadScreenImage();
  SaveOrRestoreScreen(0, 3);
  // A third pattern makes a restore that copies nothing fail, just as one that brings back the
  // first save does.
  FillScreen(3);
  SaveOrRestoreScreen(3, 0);
  EXPECT_EQ(ReadScreenImage(), second);
}

TEST_F(ScreenPagesTest, NestedPagesComeBackInTurn) {
  FillScreen(1);
  const ScreenImage outer = ReadScreenImage();
  SaveOrRestoreScreen(0, 5);
  DrawFramedWindow(20, 59, 12, 3, 15, 3, "decoding", 15, 1, "Please Wait...");
  const ScreenImage inner = ReadScreenImage();
  SaveOrRestoreScreen(0, 3);
  DrawFramedWindow(10, 50, 10, 4, 15, 4, "question", 15, 1, "");
  SaveOrRestoreScreen(3, 0);
  EXPECT_EQ(ReadScreenImage(), inner);
  SaveOrRestoreScreen(5, 0);
  EXPECT_EQ(ReadScreenImage(), outer);
  // A restore leaves its page as it was: restoring page 3 again still gives the inner screen.
  SaveOrRestoreScreen(3, 0);
  EXPECT_EQ(ReadScreenImage(), inner);
}

TEST_F(ScreenPagesTest, NeitherDirectionTouchesCursorOrColours) {
  FillScreen(1);
  SetColour(20, 5);
  SetCursor(17, 42);
  for (const auto& [first, second] : {std::pair{0, 4}, std::pair{4, 0}}) {
    SaveOrRestoreScreen(first, second);
    EXPECT_EQ(CursorRow(), 17);
    EXPECT_EQ(CursorColumn(), 42);
    EXPECT_EQ(CurrentForeground(), 20);
    EXPECT_EQ(CurrentBackground(), 5);
  }
}

// A page number outside 0 to 7 names no page: neither the block nor the
// screen may change.
TEST_F(ScreenPagesTest, PageNumbersOutsideTheBlockTouchNothing) {
  // INT_MAX and INT_MIN would overflow if they were multiplied by the page size before the range
  // check.
  const std::pair<int, int> calls[] = {{0, -1}, {0, 8}, {0, INT_MAX}, {0, INT_MIN},
                                       {-1, 0}, {8, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
  for (int page = 0; page < 8; ++page) {
    // The pages get seeds 10 to 17 and the screen 99, so a copy in either direction would show.
    FillScreen(static_cast<std::uint8_t>(page + 10));
    SaveOrRestoreScreen(0, page);
  }
  const ScreenPageBlock pagesBefore = Pages();
  FillScreen(99);
  const ScreenImage screenBefore = ReadScreenImage();
  for (const auto& [first, second] : calls) {
    SaveOrRestoreScreen(first, second);
    EXPECT_EQ(Pages(), pagesBefore) << "call (" << first << ", " << second << ")";
    EXPECT_EQ(ReadScreenImage(), screenBefore) << "call (" << first << ", " << second << ")";
  }
}

}  // namespace
}  // namespace qel
