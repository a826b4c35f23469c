// upgr62.exe: the installer on the terminal (or Windows console) it was
// started from; with options, the administrator's installer (command_line.h).
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/identity_mark.h"
#include "driver/administration.h"
#include "driver/command_line.h"
#include "driver/menu.h"
#include "platform/run/program_image.h"
#include "platform/run/program_run.h"
#include "platform/terminal/host_front_end.h"
#include "qel_settings.h"

namespace {

// Read by the packer from this file's bytes: it refuses to put a payload
// behind any other program, or behind an installer that decodes with other
// keys than the packer enciphers with.
QEL_KEPT_IN_THE_PROGRAM constexpr qel::IdentityMarkBytes kInstallerIdentity = qel::MakeIdentityMark(
    {qel::kIdentityFormatVersion, qel::kThisInstallersKind,
     qel::StepUpKeyFingerprint(qel::settings::kSubtractKey, qel::settings::kXorKey)});

// What the program calls itself where the window is too small for its screen.
constexpr const char* kApplicationName = "QEL V6.2plus upgrade";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Windows programs take /? for their usage.
    const bool slashQuestion = qel::kThisInstallersKind == qel::ProgramKind::kWindowsInstaller;
    return qel::RunInstallerCommand(qel::ParseInstallerCommand(arguments, slashQuestion),
                                    argv[0] != nullptr ? argv[0] : "");
  }
  std::unique_ptr<qel::FrontEnd> frontEnd;
  try {
    frontEnd = qel::OpenHostFrontEnd(kApplicationName);
  } catch (const std::exception& error) {
    // Before the run starts: nothing is written, not even the version file.
    qel::ReportRefusalToStart(argv[0], error.what());
    return 1;
  }
  return qel::RunProgram(*frontEnd, [] { qel::RunInstaller(); });
}
