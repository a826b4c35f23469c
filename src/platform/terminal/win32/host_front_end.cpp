// The host's front end on Windows: the console window.
#include "platform/terminal/host_front_end.h"

#include <cstdio>
#include <string>

#include "platform/terminal/win32/windows_console_front_end.h"

namespace qel {

// Ties the host-neutral entry points to the Windows console, for opening the front end and for
// printing a refusal to stderr.
std::unique_ptr<FrontEnd> OpenHostFrontEnd(std::string_view applicationName) {
  return OpenWindowsConsoleFrontEnd(applicationName);
}

void ReportRefusalToStart(const char* argv0, std::string_view reason) {
  const std::string path = argv0 != nullptr && *argv0 != '\0' ? argv0 : "upgr62.exe";
  // With no separator npos + 1 wraps to 0 and keeps the whole name; "bin/a.exe" gives "a.exe".
  const std::string line = path.substr(path.find_last_of("/\\") + 1) + ": " + std::string(reason);
  std::fprintf(stderr, "%s\n", ClosingLinesForConsole(line, GetStdHandle(STD_ERROR_HANDLE)).c_str());
}

}  // namespace qel
