// Everything the platform keeps for the whole run, in one record: the screen
// image and console state, the keyboard, the open files, what the directory
// watch has learnt, and the front end. A run (program_run.h) makes a fresh
// one; a test makes its own with MachineScope.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/console/front_end.h"
#include "platform/console/screen.h"
#ifdef _WIN32
#include "platform/dos_files/win32/file_table.h"
#else
#include "platform/dos_files/posix/directory_watch_state.h"
#include "platform/dos_files/posix/file_table.h"
#include "platform/dos_files/posix/known_directories_state.h"
#endif

namespace qel {

struct ConsoleState {
  int row = 1;
  int column = 1;
  bool wrapPending = false;  // the last cell of row 25 was filled
  int foreground = 7;
  int background = 0;
};

struct KeyboardState {
  std::array<std::string, 10> functionKeys;  // F1..F10
  std::string pending;                       // the rest of a function-key string
  bool mayLeave = false;                     // waits for a key may be left (leaving.h)
};

struct Machine {
  Machine();
  ScreenImage screen{};
  ConsoleState console;
  KeyboardState keyboard;
  OpenFileTable files;
  DirectoryWatches watches;
  KnownDirectories knownDirectories;
  // Off only where the buffered copy path is measured or tested on a host
  // that could copy by itself.
  bool hostCopyEnabled = true;
  FrontEnd* frontEnd = nullptr;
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
  Machine& machine() { return *machine_; }

 private:
  std::unique_ptr<Machine> machine_;
  Machine* previous_;
};

}  // namespace qel
