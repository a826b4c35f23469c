// What the keyboard keeps for the run: the strings assigned to the function
// keys, the rest of one being delivered, and whether a wait for a key may be
// left or ends the run (platform/run/leaving.h).
#pragma once

#include <array>
#include <string>

#include "core/run_state.h"

namespace qel {

struct KeyboardState {
  std::array<std::string, 10> functionKeys;  // F1..F10
  std::string pending;                       // the rest of a function-key string
  bool mayLeave = false;                     // waits for a key may be left
  bool endsRun = false;                      // the wait for a key is the run's last
};

// A fresh keyboard for the scope's lifetime (a run's, or a test's).
using KeyboardScope = RunState<KeyboardState>::Scope;
inline KeyboardState& CurrentKeyboard() { return RunState<KeyboardState>::Current(); }

}  // namespace qel
