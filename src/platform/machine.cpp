#include "platform/machine.h"

#include <cassert>

#include "platform/console.h"
#include "platform/file_table.h"
#include "platform/files.h"
#include "platform/run_time_error.h"

namespace qel {
namespace {
Machine* current = nullptr;
}

Machine::Machine() : files(std::make_unique<OpenFileTable>()) {
  // The screen starts blank in light grey on black.
  for (int offset = 0; offset < kScreenBytes; offset += 2) {
    screen[offset] = ' ';
    screen[offset + 1] = MakeAttribute(7, 0);
  }
}

Machine::~Machine() = default;

Machine& CurrentMachine() {
  assert(current != nullptr && "no machine: run inside RunProgram or a MachineScope");
  return *current;
}

MachineScope::MachineScope(FrontEnd& frontEnd)
    : machine_(std::make_unique<Machine>()), previous_(current) {
  machine_->frontEnd = &frontEnd;
  current = machine_.get();
}

MachineScope::~MachineScope() {
  CloseAllFiles();
  current = previous_;
}

std::string ErrorReportText(int number, int statement) {
  return "Error " + std::to_string(number) + " at pgm-ctr: " + std::to_string(statement);
}

void EndRun(int exitStatus) {
  CloseAllFiles();
  throw ProgramEnd{exitStatus};
}

namespace {
// The run-time error report: on a new line, in 7 on 0.
std::string ShowErrorReport(const RuntimeError& error) {
  std::string report = ErrorReportText(error.number(), error.statement());
  Machine& machine = CurrentMachine();
  if (machine.console.column != 1 || machine.console.wrapPending) EndLine();
  SetColour(7, 0);
  PrintText(report);
  EndLine();
  return report;
}
}  // namespace

int RunProgram(FrontEnd& frontEnd, const std::function<void()>& body) {
  MachineScope scope(frontEnd);
  int status = 0;
  std::string report;
  try {
    body();
  } catch (const ProgramEnd& end) {
    status = end.exitStatus;
  } catch (const RuntimeError& error) {
    // A failure inside the report itself must not hide the first one.
    try {
      report = ShowErrorReport(error);
    } catch (const RuntimeError&) {
      report = ErrorReportText(error.number(), error.statement());
    }
    status = error.number();
    // The report on the screen is the run time's own fixed line; the words
    // that say what went wrong follow it only where the report is repeated
    // after the end.
    if (!error.detail().empty()) report += "\n" + error.detail();
  }
  CloseAllFiles();
  PresentScreen(true);
  frontEnd.Close(report.empty() ? scope.machine().closing : ClosingMessage{report, true});
  return status;
}

}  // namespace qel
