// Everything the program keeps for the whole run, in one place: the screen
// image and console state, the keyboard, the open files, the memory blocks
// that live from start to end, and the front end. RunProgram sets it up once;
// a test makes a fresh one with MachineScope.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/front_end.h"
#include "platform/screen.h"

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

struct OpenFileTable;  // files.cpp

struct Machine {
  Machine();
  ~Machine();
  ScreenImage screen{};
  ConsoleState console;
  KeyboardState keyboard;
  std::unique_ptr<OpenFileTable> files;
  FrontEnd* frontEnd = nullptr;
  ClosingMessage closing;  // left for the front end's Close (closing_message.h)

  // Blocks taken at start and kept until the end of the run.
  std::vector<std::uint8_t> screenPages = std::vector<std::uint8_t>(8 * 4000);
  std::vector<std::uint8_t> copyBuffer = std::vector<std::uint8_t>(32000);
  int openPayloadSlot = 0;  // file number of the open payload stream, 0 when empty
};

Machine& CurrentMachine();

// Installs a fresh machine for its lifetime and puts the previous one back.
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

// Runs a whole program on a fresh machine: the run-time start (colours 7 on 0,
// every file number free), then body. Ends through EndRun (exit status), an
// uncaught RuntimeError (the error report, exit status = error number).
// Every file is closed and the front end given back with the closing message,
// for which the error report stands in after an error. Returns the exit status.
int RunProgram(FrontEnd& frontEnd, const std::function<void()>& body);

// The end service: every open file closed, the run left with exitStatus.
[[noreturn]] void EndRun(int exitStatus = 0);

// The text of the run-time error report, "Error 62 at pgm-ctr: 17".
std::string ErrorReportText(int number, int statement);

}  // namespace qel
