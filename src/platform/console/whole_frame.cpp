#include "platform/console/whole_frame.h"

#include "platform/console/console_state.h"

namespace qel {
namespace {

int openFrames = 0;  // the program has one thread of drawing

}  // namespace

WholeFrame::WholeFrame() { ++openFrames; }

WholeFrame::~WholeFrame() {
  if (--openFrames > 0) return;
  const ConsoleState& console = CurrentConsole();
  if (console.frontEnd != nullptr) console.frontEnd->Present(console.screen, false);
}

bool DrawingUnderway() { return openFrames > 0; }

}  // namespace qel
