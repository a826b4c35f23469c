#include "tui/progress_box.h"

#include <string>

#include "platform/console/console.h"
#include "platform/console/dos_colours.h"
#include "platform/console/whole_frame.h"
#include "tui/message_box.h"
#include "tui/screen_pages.h"

namespace qel {
namespace {

constexpr int kProgressPage = 5;
constexpr int kProgressBoxTop = 12;
constexpr int kProgressForeground = kWhite;
constexpr int kProgressBackground = kCyan;
constexpr int kShadowOn = 1;
constexpr int kPercentRow = 15;
constexpr int kPercentColumn = 31;  // three cells; the last one is where the box's "0" stands

// In integers: in floating point 57.5 comes out as 57.4999... and would round down.
std::int64_t PercentDone(std::int64_t blocksDone, std::int64_t blocks) {
  return (200 * blocksDone + blocks) / (2 * blocks);
}

// The "###" print format: three cells, right-aligned.
std::string ThreeCells(std::int64_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
  return digits;
}

// The figure the box shows, -1 before the first: printing the same figure
// again changes nothing on the screen, nor where the cursor ends, so it is
// skipped (a large file has millions of blocks and a hundred figures).
std::int64_t shownPercent = -1;

}  // namespace

void ShowProgressBox() {
  shownPercent = -1;
  SaveOrRestoreScreen(0, kProgressPage);
  ShowMessageBox(kProgressBoxTop, kProgressForeground, kProgressBackground,
                 "Decoding Step-Up File...||    0 % done", kProgressForeground, kShadowOn, "Please Wait...");
  SetColour(kProgressForeground, kProgressBackground);
}

void ShowPercentDone(std::int64_t blocksDone, std::int64_t blocks) {
  const std::int64_t percent = PercentDone(blocksDone, blocks);
  if (percent == shownPercent) return;
  shownPercent = percent;
  const WholeFrame frame;
  SetCursor(kPercentRow, kPercentColumn);
  PrintText(ThreeCells(percent));
  EndLine();
}

void RemoveProgressBox() { SaveOrRestoreScreen(kProgressPage, 0); }

}  // namespace qel
