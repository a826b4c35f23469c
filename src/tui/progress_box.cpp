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

}  // namespace

void ShowProgressBox() {
  SaveOrRestoreScreen(0, kProgressPage);
  ShowMessageBox(kProgressBoxTop, kProgressForeground, kProgressBackground,
                 "Decoding Step-Up File...||    0 % done", kProgressForeground, kShadowOn, "Please Wait...");
  SetColour(kProgressForeground, kProgressBackground);
}

void ShowPercentDone(std::int64_t blocksDone, std::int64_t blocks) {
  const WholeFrame frame;
  SetCursor(kPercentRow, kPercentColumn);
  PrintText(ThreeCells(PercentDone(blocksDone, blocks)));
  EndLine();
}

void RemoveProgressBox() { SaveOrRestoreScreen(kProgressPage, 0); }

}  // namespace qel
