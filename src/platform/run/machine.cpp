#include "platform/run/machine.h"

#include <cassert>

namespace qel {
namespace {
Machine* current = nullptr;
}

Machine::Machine() {
  // The screen starts blank in light grey on black.
  for (int offset = 0; offset < kScreenBytes; offset += 2) {
    screen[offset] = ' ';
    screen[offset + 1] = MakeAttribute(7, 0);
  }
}

Machine& CurrentMachine() {
  assert(current != nullptr && "no machine: run inside RunProgram or a MachineScope");
  return *current;
}

MachineScope::MachineScope(FrontEnd& frontEnd)
    : machine_(std::make_unique<Machine>()), previous_(current) {
  machine_->frontEnd = &frontEnd;
  current = machine_.get();
}

// The machine's open files go with it: each is closed as CloseAllFiles
// closes it (file_table.h).
MachineScope::~MachineScope() { current = previous_; }

}  // namespace qel
