// What the console keeps for the run: the screen image, where the next
// character goes, the colours, and the front end that shows the screen and
// gives the keys.
#pragma once

#include "core/run_state.h"
#include "platform/console/front_end.h"
#include "platform/console/screen.h"

namespace qel {

struct ConsoleState {
  ConsoleState();  // blank, in light grey on black
  ScreenImage screen{};
  int row = 1;
  int column = 1;
  bool wrapPending = false;  // the last cell of row 25 was filled
  int foreground = 7;
  int background = 0;
  FrontEnd* frontEnd = nullptr;
};

// A fresh console for the scope's lifetime (a run's, or a test's).
using ConsoleScope = RunState<ConsoleState>::Scope;
inline ConsoleState& CurrentConsole() { return RunState<ConsoleState>::Current(); }

}  // namespace qel
