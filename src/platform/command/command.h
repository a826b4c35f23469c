// The command interpreter: a command line (cut to 124 characters) run as
// COMSPEC /C line where COMSPEC is set, otherwise by a built-in runner that
// finds the program the DOS way and honours >, >>, < and NUL. It waits for the
// command to end. Nothing the command writes reaches the screen, and a
// program that cannot be started is no run-time error.
#pragma once

#include <optional>
#include <string_view>

namespace qel {

// The command's exit status where it is known (128 + the signal's number for
// a command ended by a signal); nothing when the command could not be started
// or the built-in runner refused the line.
std::optional<int> RunCommand(std::string_view commandLine);

}  // namespace qel
