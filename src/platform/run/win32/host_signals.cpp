// The run on Windows. A console program meets no signals: Ctrl+C reaches the
// installer as a key (the console front end reads it with processed input
// off), and the console's close event ends the process only after the
// handler has returned.
#include "platform/run/host_signals.h"

#include <windows.h>

#include "platform/run/program_run.h"

namespace qel {
namespace {

// Ctrl+C and Ctrl+Break are keys of the program, never an end.
BOOL WINAPI HandleConsoleEvent(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

void SetHostSignalDispositions() { SetConsoleCtrlHandler(HandleConsoleEvent, TRUE); }

void WithEndingSignalsHeld(const std::function<void()>& work) { work(); }

}  // namespace qel
