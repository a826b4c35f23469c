/*
 * Each scope object saves one flag of the current keyboard state, sets it, and restores the saved
 * value when destroyed, so ending an inner scope leaves an outer one in force.
 */
#include "platform/run/leaving.h"

#include "platform/console/keyboard_state.h"

namespace qel {

LeavingAllowed::LeavingAllowed() : before_(CurrentKeyboard().mayLeave) {
  CurrentKeyboard().mayLeave = true;
}

LeavingAllowed::~LeavingAllowed() { CurrentKeyboard().mayLeave = before_; }

bool LeavingIsAllowed() { return CurrentKeyboard().mayLeave; }

KeyEndsTheRun::KeyEndsTheRun() : before_(CurrentKeyboard().endsRun) { CurrentKeyboard().endsRun = true; }

KeyEndsTheRun::~KeyEndsTheRun() { CurrentKeyboard().endsRun = before_; }

}  // namespace qel
