/*
 * Holds the permission to leave a key wait in the current machine's flag.
 */
#include "platform/leaving.h"

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/program_run.h"

namespace qel {

LeavingAllowed::LeavingAllowed() : before_(CurrentMachine().keyboard.mayLeave) {
  CurrentMachine().keyboard.mayLeave = true;
}

LeavingAllowed::~LeavingAllowed() { CurrentMachine().keyboard.mayLeave = before_; }

bool LeavingIsAllowed() { return CurrentMachine().keyboard.mayLeave; }

void LeaveProgram() {
  SetColour(7, 0);
  ClearScreen();
  // Throws ProgramEnd, so the screen must be cleared before it.
  EndRun(0);
}

}  // namespace qel
