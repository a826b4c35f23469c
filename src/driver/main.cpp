// upgr62.exe: the installer on the terminal (or Windows console) it was started from.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "core/identity_mark.h"
#include "driver/menu.h"
#include "platform/run/program_run.h"
#ifdef _WIN32
#include "platform/windows_console/windows_console_front_end.h"
#else
#include "platform/terminal/closing_lines.h"
#include "platform/terminal/terminal_front_end.h"
#endif
#include "qel_settings.h"

namespace {

#ifdef _WIN32
constexpr qel::ProgramKind kInstallerKind = qel::ProgramKind::kWindowsInstaller;
// PE has no section flag that keeps a section from the linker's removal.
#define QEL_KEPT_IN_THE_PROGRAM [[gnu::used]]
#else
constexpr qel::ProgramKind kInstallerKind = qel::ProgramKind::kInstaller;
#define QEL_KEPT_IN_THE_PROGRAM [[gnu::used, gnu::retain]]
#endif

// Read by the packer from this file's bytes: it refuses to put a payload
// behind any other program, or behind an installer that decodes with other
// keys than the packer enciphers with. Nothing refers to it: `used` keeps the
// compiler from dropping it, `retain` the linker's removal of unused sections.
QEL_KEPT_IN_THE_PROGRAM constexpr qel::IdentityMarkBytes kInstallerIdentity = qel::MakeIdentityMark(
    {qel::kIdentityFormatVersion, kInstallerKind,
     qel::StepUpKeyFingerprint(qel::settings::kSubtractKey, qel::settings::kXorKey)});

// What the program calls itself where the window is too small for its screen.
constexpr const char* kApplicationName = "QEL V6.2plus upgrade";

// The program as the user started it: "upgr62.exe", whatever the directory.
std::string StartedAs(const char* argv0) {
  const std::string path = argv0 != nullptr && *argv0 != '\0' ? argv0 : "upgr62.exe";
#ifdef _WIN32
  return path.substr(path.find_last_of("/\\") + 1);
#else
  return path.substr(path.rfind('/') + 1);
#endif
}

}  // namespace

int main(int /*argc*/, char** argv) {
  std::unique_ptr<qel::FrontEnd> frontEnd;
  try {
#ifdef _WIN32
    frontEnd = qel::OpenWindowsConsoleFrontEnd(kApplicationName);
#else
    qel::TerminalOptions options = qel::TerminalOptionsFromEnvironment();
    options.applicationName = kApplicationName;
    frontEnd = qel::OpenTerminalFrontEnd(options);
#endif
  } catch (const std::exception& error) {
    // Before the run starts: nothing is written, not even the version file.
    const std::string line = StartedAs(argv[0]) + ": " + error.what();
#ifdef _WIN32
    // The console breaks the line itself; there is no terminal to measure.
    std::fprintf(stderr, "%s\n", line.c_str());
#else
    // A reader that is gone must not turn the refusal into a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::fprintf(stderr, "%s\n", qel::WrapAtBlanks(line, qel::WindowWidth(STDERR_FILENO)).c_str());
#endif
    return 1;
  }
  return qel::RunProgram(*frontEnd, [] { qel::RunInstaller(); });
}
