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
    frontEnd = qel::OpenTerminalFrontEnd();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upgr62: %s\n", error.what());
    return 1;
  }
  return qel::RunProgram(*frontEnd, [] { qel::RunInstaller(); });
}
