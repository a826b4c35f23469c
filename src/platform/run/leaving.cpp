#include "platform/run/leaving.h"

#include "platform/console/console.h"
#include "platform/run/machine.h"
#include "platform/run/program_run.h"

namespace qel {

LeavingAllowed::LeavingAllowed() : before_(CurrentMachine().keyboard.mayLeave) {
  CurrentMachine().keyboard.mayLeave = true;
}

LeavingAllowed::~LeavingAllowed() { CurrentMachine().keyboard.mayLeave = before_; }

bool LeavingIsAllowed() { return CurrentMachine().keyboard.mayLeave; }

void LeaveProgram() {
  SetColour(7, 0);
  ClearScreen();
  EndRun(0);
}

}  // namespace qel
