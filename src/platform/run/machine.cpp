#include "platform/run/machine.h"

namespace qel {

Machine& CurrentMachine() { return RunState<Machine>::Current(); }

MachineScope::MachineScope(FrontEnd& frontEnd) { console_.state().frontEnd = &frontEnd; }

// The scopes go in the reverse order of their making: the open files are
// closed (file_table.h) while the console is still there.
MachineScope::~MachineScope() = default;

}  // namespace qel
