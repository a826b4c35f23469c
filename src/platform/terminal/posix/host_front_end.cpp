// The host's front end on Linux: the terminal the program was started from.
#include "platform/terminal/host_front_end.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/terminal/closing_lines.h"
#include "platform/terminal/posix/terminal_environment.h"
#include "platform/terminal/posix/terminal_front_end.h"

namespace qel {

std::unique_ptr<FrontEnd> OpenHostFrontEnd(std::string_view applicationName) {
  TerminalOptions options = TerminalOptionsFromEnvironment();
  options.applicationName = std::string(applicationName);
  return OpenTerminalFrontEnd(options);
}

void ReportRefusalToStart(const char* argv0, std::string_view reason) {
  const std::string path = argv0 != nullptr && *argv0 != '\0' ? argv0 : "upgr62.exe";
  const std::string line = path.substr(path.rfind('/') + 1) + ": " + std::string(reason);
  // A reader that is gone must not turn the refusal into a death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::fprintf(stderr, "%s\n", WrapAtBlanks(line, WindowWidth(STDERR_FILENO)).c_str());
}

}  // namespace qel
