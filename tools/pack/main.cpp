// upgr62-pack: the vendor's tool that builds, lists and verifies installers.
// Each command is a file of commands/; this table is the list of them.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "pack/cli.h"
#include "pack/shown_name.h"
#include "pack/subcommand.h"
#include "core/identity_mark.h"
#include "pack/key_fingerprint.h"

namespace {

using qel::pack::Command;

constexpr const Command* kCommands[] = {
    &qel::pack::kBuildCommand,    &qel::pack::kCabCommand,      &qel::pack::kEncodeCommand,
    &qel::pack::kDecodeCommand,   &qel::pack::kListCommand,     &qel::pack::kVerifyCommand,
    &qel::pack::kContentsCommand, &qel::pack::kTryCommand,      &qel::pack::kVersionFileCommand,
    &qel::pack::kShowCommand,
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "upgr62-pack: %s.\nRun \"upgr62-pack --help\" for the commands.\n",
               qel::pack::ShownMessage(problem).c_str());
  return 2;
}

int Run(const Command& command, qel::pack::Arguments arguments) {
  const std::string name(command.name);
  try {
    if (qel::pack::AsksForHelp(arguments)) {
      std::fputs(qel::pack::CommandHelp(command).c_str(), stdout);
      return 0;
    }
    return command.run(arguments);
  } catch (const qel::pack::UsageError& error) {
    std::fprintf(stderr, "upgr62-pack %s: %s.\nRun \"upgr62-pack %s --help\" for more.\n",
                 name.c_str(), qel::pack::ShownMessage(error.what()).c_str(), name.c_str());
    return 2;
  } catch (const std::exception& error) {
    // PackError and file-system errors all say what went wrong; the names
    // in them are shown as names are, whoever made the message.
    std::fprintf(stderr, "upgr62-pack %s: %s.\n", name.c_str(), qel::pack::ShownMessage(error.what()).c_str());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A ZIP archive stores its times as local times; the packer's are always
  // UTC, so that the host's time zone never reaches an installer's bytes.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return Usage("no command named");
  const std::string& name = arguments[0];
  if (name == "--version") {
    std::printf("upgr62-pack %s (payload format %u, key fingerprint %s)\n", QEL_KIT_VERSION,
                qel::kIdentityFormatVersion, qel::pack::KeyFingerprintText().c_str());
    return 0;
  }
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(qel::pack::PackerHelp(kCommands).c_str(), stdout);
    return 0;
  }
  for (const Command* command : kCommands) {
    if (name == command->name) return Run(*command, qel::pack::Arguments(arguments).subspan(1));
  }
  return Usage("unknown command " + qel::pack::QuotedName(name));
}
