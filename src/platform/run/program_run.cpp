#include "platform/run/program_run.h"

#include <new>

#include "platform/console/console.h"
#include "platform/console/console_state.h"
#include "platform/console/dos_colours.h"
#include "platform/dos_files/files.h"
#include "platform/run/host_signals.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// The run-time error report: on a new line, in 7 on 0.
std::string ShowErrorReport(const RuntimeError& error) {
  std::string report = ErrorReportText(error.number(), error.statement());
  const ConsoleState& console = CurrentConsole();
  if (console.column != 1 || console.wrapPending) EndLine();
  SetColour(kLightGrey, kBlack);
  PrintText(report);
  EndLine();
  return report;
}

}  // namespace

std::string ErrorReportText(int number, int statement) {
  return "Error " + std::to_string(number) + " at pgm-ctr: " + std::to_string(statement);
}

void EndProgram(int exitStatus) {
  SetColour(kLightGrey, kBlack);
  ClearScreen();
  CloseAllFiles();
  throw ProgramEnd{exitStatus};
}

int RunProgram(FrontEnd& frontEnd, const std::function<void()>& body) {
  SetHostSignalDispositions();
  MachineScope scope(frontEnd);
  int status = 0;
  std::string report;
  try {
    try {
      body();
    } catch (const std::bad_alloc&) {
      // What the run was doing needed more memory than the host gives: the
      // run ends with the report as for any other run-time error, and the
      // memory of what it was building is already freed by the unwinding.
      RaiseError(kOutOfMemory, ErrorSite::kOutOfMemory,
                 "the computer has not enough free memory for the upgrade; close other programs, or "
                 "check that no file of the product directory (such as qel.vrs) is unusually large, "
                 "and run the program again");
    }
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
