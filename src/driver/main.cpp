// upgr62.exe: the installer on the terminal it was started from.
#include <cstdio>
#include <exception>
#include <memory>

#include "driver/menu.h"
#include "core/identity_mark.h"
#include "platform/run/program_run.h"
#include "platform/terminal/terminal_front_end.h"
#include "qel_settings.h"

namespace {

// Read by the packer from this file's bytes: it refuses to put a payload
// behind any other program, or behind an installer that decodes with other
// keys than the packer enciphers with. Nothing refers to it: `used` keeps the
// compiler from dropping it, `retain` the linker's removal of unused sections.
[[gnu::used, gnu::retain]] constexpr qel::IdentityMarkBytes kInstallerIdentity = qel::MakeIdentityMark(
    {qel::kIdentityFormatVersion, qel::ProgramKind::kInstaller,
     qel::StepUpKeyFingerprint(qel::settings::kSubtractKey, qel::settings::kXorKey)});

}  // namespace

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
