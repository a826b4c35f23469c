#include "platform/console/size_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

// Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx. The two
// bytes of the multiplication sign thus count as one column.
int ColumnsOf(const std::string& utf8) {
  int columns = 0;
  for (const char c : utf8) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

TEST(SizeNoticeLinesTest, FitTheWindowAndNeverBreakASize) {
  const std::string text = SizeNoticeText("QEL V6.2plus upgrade", NoticeKind::kWorking, 61, 19, "\u00d7");
  EXPECT_EQ(text,
            "The QEL V6.2plus upgrade needs a terminal of at least 80 \u00d7 25; this one has 61 \u00d7 19. "
            "It goes on meanwhile; please enlarge the window to follow it.");
  // The first sentence up to its semicolon is exactly 62 columns wide, so 62 and 61 lie on either
  // side of the break.
  const struct {
    int width, height;
    std::vector<std::string> lines;
  } cases[] = {
      {62, 19,
       {"The QEL V6.2plus upgrade needs a terminal of at least 80 \u00d7 25;",
        "this one has 61 \u00d7 19. It goes on meanwhile; please enlarge the", "window to follow it."}},
      // One column less: the size goes to the next line whole, never as "80"
      // and "\u00d7 25;".
      {61, 19,
       {"The QEL V6.2plus upgrade needs a terminal of at least",
        "80 \u00d7 25; this one has 61 \u00d7 19. It goes on meanwhile; please",
        "enlarge the window to follow it."}},
      // No more lines than the window has.
      {62, 2,
       {"The QEL V6.2plus upgrade needs a terminal of at least 80 \u00d7 25;",
        "this one has 61 \u00d7 19. It goes on meanwhile; please enlarge the"}},
      // A word wider than the window is cut.
      {6, 3, {"The", "QEL", "V6.2pl"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeNoticeLines(text, c.width, c.height), c.lines) << c.width << " x " << c.height;
  }
  for (int width = 1; width <= 90; ++width) {
    std::string joined;
    // The height of 1000 is more than the text needs even at one column, so no line is dropped for
    // lack of room.
    for (const std::string& line : SizeNoticeLines(text, width, 1000)) {
      EXPECT_LE(ColumnsOf(line), width) << line;
      EXPECT_FALSE(line.empty()) << "in a window " << width << " wide";
      joined += line;
    }
    std::string letters;
    for (const char c : text) {
      if (c != ' ') letters += c;
    }
    // With the blanks taken out on both sides, the comparison shows that no character was lost,
    // doubled or moved, even where words had to be cut.
    std::erase(joined, ' ');
    EXPECT_EQ(joined, letters) << "in a window " << width << " wide";
  }
}

// After the work the notice says, on a line of its own however wide the
// window, that a key ends the run; before it, every notice stays as it was.
TEST(SizeNoticeLinesTest, AfterTheWorkTheNoticeSaysOnALineOfItsOwnThatAKeyEnds) {
  const std::string waiting = SizeNoticeText("QEL V6.2plus upgrade", NoticeKind::kWaitingForKey, 60, 20, "x");
  EXPECT_EQ(waiting,
            "The QEL V6.2plus upgrade needs a terminal of at least 80 x 25; this one has 60 x 20. "
            "Please enlarge the window.");
  const std::string done = SizeNoticeText("QEL V6.2plus upgrade", NoticeKind::kWorkDone, 60, 20, "x");
  EXPECT_EQ(done, waiting + "\nThe upgrade is over: press a key to end.");
  const struct {
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {200, {waiting, "The upgrade is over: press a key to end."}},
      {60,
       {"The QEL V6.2plus upgrade needs a terminal of at least", "80 x 25; this one has 60 x 20. Please enlarge the window.",
        "The upgrade is over: press a key to end."}},
      {30,
       {"The QEL V6.2plus upgrade needs", "a terminal of at least", "80 x 25; this one has 60 x 20.",
        "Please enlarge the window.", "The upgrade is over: press a", "key to end."}},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeNoticeLines(done, c.width, 25), c.lines) << c.width;
}

TEST(SizeNoticeLinesTest, LeaveKeysAreEscQAndCtrlC) {
  for (const DosKey key : {DosKey{27, 0}, DosKey{'q', 0}, DosKey{'Q', 0}, DosKey{3, 0}}) {
    // The conversion to int prints the key's number rather than a raw control character.
    EXPECT_TRUE(IsNoticeLeaveKey(key)) << int{key.character};
  }
  // Alt+Q has the scan code of q and no character; Enter and y answer screens.
  for (const DosKey key : {DosKey{0, 16}, DosKey{13, 0}, DosKey{'y', 0}, kBreakKey}) {
    EXPECT_FALSE(IsNoticeLeaveKey(key)) << int{key.character} << '/' << int{key.scanCode};
  }
}

}  // namespace
}  // namespace qel
