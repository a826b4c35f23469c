#include "platform/console/whole_frame.h"

#include "platform/run/machine.h"

namespace qel {
namespace {

int openFrames = 0;  // the program has one thread of drawing

}  // namespace

WholeFrame::WholeFrame() { ++openFrames; }

WholeFrame::~WholeFrame() {
  if (--openFrames > 0) return;
  const Machine& machine = CurrentMachine();
  if (machine.frontEnd != nullptr) machine.frontEnd->Present(machine.screen, false);
}

bool DrawingUnderway() { return openFrames > 0; }

}  // namespace qel
