// upgr62-pack: the vendor's tool that builds, lists and verifies installers.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "pack/lib/identity_check.h"
#include "pack/lib/record_writer.h"
#include "pack/lib/step_up_encoder.h"

namespace {

constexpr const char* kUsage =
    "Usage: upgr62-pack COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  build [--program PROGRAM] [--extractor PKUNZIP] --plus DIR --output OUT\n"
    "                     build the installer OUT with the plus edition in DIR\n"
    "                     (by default from the kit's own installer program and extractor)\n"
    "  cab DIR OUT        write the record container OUT from the files below DIR\n"
    "  encode IN OUT      encipher IN into the step-up file OUT\n"
    "  decode IN OUT      decode the step-up file IN into OUT\n"
    "  list FILE          list the records of an installer or a record container\n"
    "  verify FILE        prove that the installer FILE decodes and holds qel.mgm\n"
    "  contents FILE      list the plus files inside the installer FILE\n"
    "  try FILE           a dry run of the installer FILE in a scratch QEL 6.2\n"
    "  version-file OUT   write the version file of an installed QEL 6.2\n"
    "\n"
    "\"upgr62-pack COMMAND --help\" describes a command; \"upgr62-pack --version\"\n"
    "names this packer's version, payload format and key fingerprint. The exit\n"
    "status is 0 on success, 1 when the work failed and 2 for a wrong command line.\n"
    "Options take their value as \"--option VALUE\" or \"--option=VALUE\", each once.\n";

struct Command {
  const char* name;
  int (*run)(qel::pack::Arguments);
};

constexpr Command kCommands[] = {
    {"build", qel::pack::RunBuild},
    {"cab", qel::pack::RunCab},
    {"encode", qel::pack::RunEncode},
    {"decode", qel::pack::RunDecode},
    {"list", qel::pack::RunList},
    {"verify", qel::pack::RunVerify},
    {"contents", qel::pack::RunContents},
    {"try", qel::pack::RunTry},
    {"version-file", qel::pack::RunVersionFile},
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "upgr62-pack: %s.\nRun \"upgr62-pack --help\" for the commands.\n",
               problem.c_str());
  return 2;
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
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    try {
      return command.run(qel::pack::Arguments(arguments).subspan(1));
    } catch (const qel::pack::UsageError& error) {
      std::fprintf(stderr, "upgr62-pack %s: %s.\nRun \"upgr62-pack %s --help\" for more.\n",
                   command.name, error.what(), command.name);
      return 2;
    } catch (const std::exception& error) {
      // PackError and file-system errors all say what went wrong.
      std::fprintf(stderr, "upgr62-pack %s: %s.\n", command.name, error.what());
      return 1;
    }
  }
  return Usage("unknown command \"" + name + "\"");
}
