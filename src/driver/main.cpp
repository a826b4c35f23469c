// upgr62.exe: the installer on the terminal it was started from.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "core/identity_mark.h"
#include "driver/menu.h"
#include "platform/run/program_run.h"
#include "platform/terminal/closing_lines.h"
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

// The program as the user started it: "upgr62.exe", whatever the directory.
std::string StartedAs(const char* argv0) {
  const std::string path = argv0 != nullptr && *argv0 != '\0' ? argv0 : "upgr62.exe";
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

int main(int /*argc*/, char** argv) {
  std::unique_ptr<qel::FrontEnd> frontEnd;
  try {
    qel::TerminalOptions options = qel::TerminalOptionsFromEnvironment();
    options.applicationName = "QEL V6.2plus upgrade";
    frontEnd = qel::OpenTerminalFrontEnd(options);
  } catch (const std::exception& error) {
    // Before the run starts: nothing is written, not even the version file.
    // A reader that is gone must not turn the refusal into a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string line = StartedAs(argv[0]) + ": " + error.what();
    std::fprintf(stderr, "%s\n", qel::WrapAtBlanks(line, qel::WindowWidth(STDERR_FILENO)).c_str());
    return 1;
  }
  return qel::RunProgram(*frontEnd, [] { qel::RunInstaller(); });
}
