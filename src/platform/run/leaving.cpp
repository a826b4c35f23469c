/*
 * Each scope puts back the flag it found, so an inner one ending keeps the outer one's permission.
 */
#include "platform/run/leaving.h"

#include "platform/run/machine.h"

namespace qel {

LeavingAllowed::LeavingAllowed() : before_(CurrentMachine().keyboard.mayLeave) {
  CurrentMachine().keyboard.mayLeave = true;
}

LeavingAllowed::~LeavingAllowed() { CurrentMachine().keyboard.mayLeave = before_; }

bool LeavingIsAllowed() { return CurrentMachine().keyboard.mayLeave; }

}  // namespace qel
