// upgr62.exe: the installer on the terminal (or Windows console) it was started from.
#include <cstdio>
#include <exception>
#include <memory>

#include "driver/menu.h"
#include "core/identity_mark.h"
#include "platform/run/program_run.h"
#ifdef _WIN32
#include "platform/windows_console/windows_console_front_end.h"
#else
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

}  // namespace

int main() {
  std::unique_ptr<qel::FrontEnd> frontEnd;
  try {
#ifdef _WIN32
    frontEnd = qel::OpenWindowsConsoleFrontEnd();
#else
    qel::TerminalOptions options = qel::TerminalOptionsFromEnvironment();
    options.applicationName = "QEL V6.2plus upgrade";
    frontEnd = qel::OpenTerminalFrontEnd(options);
#endif
  } catch (const std::exception& error) {
    // Before the run starts: nothing is written, not even the version file.
    std::fprintf(stderr, "upgr62: %s\n", error.what());
    return 1;
  }
  return qel::RunProgram(*frontEnd, [] { qel::RunInstaller(); });
}
