// upgr62.exe: the installer on the terminal it was started from.
#include <cstdio>
#include <exception>
#include <memory>

#include "driver/startup.h"
#include "platform/program_run.h"
#include "platform/terminal/terminal_front_end.h"

int main() {
  std::unique_ptr<qel::FrontEnd> frontEnd;
  try {
    qel::TerminalOptions options = qel::TerminalOptionsFromEnvironment();
    options.applicationName = "QEL V6.2plus upgrade";
    frontEnd = qel::OpenTerminalFrontEnd(options);
  } catch (const std::exception& error) {
    // Before the run starts: nothing is written, not even the version file.
    std::fprintf(stderr, "upgr62: %s\n", error.what());
    return 1;
  }
  return qel::RunProgram(*frontEnd, [] { qel::RunInstaller(); });
}
