// The command interpreter: a command line (cut to 124 characters) run as
// COMSPEC /C line where COMSPEC is set, otherwise by a built-in runner that
// finds the program the DOS way and honours >, >>, < and NUL. It waits for the
// command to end. Nothing the command writes reaches the screen; its exit code
// is not reported, and a program that cannot be started is no run-time error.
#pragma once

#include <string_view>

namespace qel {

void RunCommand(std::string_view commandLine);

}  // namespace qel
