// The platform's shared record of a run: a fresh state of every subsystem
// (the console, the keyboard, the file services) and what the run itself
// keeps, the closing message. A run (program_run.h) makes one; a test makes
// its own with MachineScope, or only the scopes of the subsystems it uses.
#pragma once

#include "platform/console/console_state.h"
#include "platform/console/front_end.h"
#include "platform/console/keyboard_state.h"
#include "platform/dos_files/file_services.h"

namespace qel {

struct Machine {
  ClosingMessage closing;  // left for the front end's Close (closing_message.h)
};

Machine& CurrentMachine();

// Installs a fresh machine for its lifetime and puts the previous one back;
// the files still open are closed when it goes.
class MachineScope {
 public:
  explicit MachineScope(FrontEnd& frontEnd);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;
  Machine& machine() { return run_.state(); }

 private:
  ConsoleScope console_;
  KeyboardScope keyboard_;
  FileServicesScope files_;
  RunState<Machine>::Scope run_;
};

}  // namespace qel
