// The front end of the host the program runs on: the terminal it was started
// from on Linux (posix/terminal_front_end.h), the console window on Windows
// (win32/windows_console_front_end.h). The program opens it and never asks
// which one it got.
#pragma once

#include <memory>
#include <string_view>

#include "platform/console/front_end.h"

namespace qel {

// Opens the front end; applicationName is what the program calls itself
// where the window is too small for its screen. Throws std::exception, with
// a text for the user, where the program cannot start on what it was
// started from (no terminal, a terminal that cannot show the screen, no
// console); nothing is changed then.
std::unique_ptr<FrontEnd> OpenHostFrontEnd(std::string_view applicationName);

// Tells on the standard error why the program did not start, as
// "upgr62.exe: reason": the program named as the user started it (argv0
// without its directory), the line broken where the host's window would
// break it inside a word.
void ReportRefusalToStart(const char* argv0, std::string_view reason);

}  // namespace qel
