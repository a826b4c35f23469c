// upgr62-pack try: a dry run of a built installer in a scratch QEL 6.2.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/commands/installer_mark.h"
#include "pack/subcommand.h"
#include "pack/dry_run/dry_run.h"
#include "pack/shown_name.h"
#include "pack/proof/installer_proof.h"
#include "pack/pack_error.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack try [--timeout SECONDS] [--no-sandbox] [--installation DIR] FILE";
constexpr std::string_view kSummary = "a dry run of the installer FILE in a scratch QEL 6.2";
constexpr std::string_view kDescription =
    "A dry run of the built installer FILE, as a user would make it: FILE is\n"
    "copied into a scratch QEL 6.2 directory and started there on a\n"
    "pseudo-terminal of 80 x 25; it is answered 1 at the menu, y to the\n"
    "disk-space question and a key at the final message. Afterwards every\n"
    "plus file must be there with its bytes, qel62pls.cab, qel62pls.cod and\n"
    "qel62pls.zip gone, pkunzip.exe and qel.mgm there, and qel.vrs must hold\n"
    "the plus version line. What differs is named on standard error, with the\n"
    "last screen, and the exit status is 1. A run longer than SECONDS (120\n"
    "unless given) is ended and named as timed out. The scratch directory is\n"
    "removed in every case.\n"
    "\n"
    "--installation DIR starts the scratch directory as a copy of the QEL 6.2\n"
    "directory DIR (a customer's, say; at most 512 MiB): its files, folders,\n"
    "links and pipes with their permission bits, and its qel.vrs. The run\n"
    "then meets what stands in that directory, such as a folder where the\n"
    "plus edition has a file, and the installer's proofs before it writes\n"
    "name it; its closing lines, which name each, are printed too. Owners\n"
    "and inode flags are not copied.\n"
    "\n"
    "The installer runs in a sandbox, set up by bubblewrap 0.11 or later (the\n"
    "Debian package bubblewrap; Debian 12 has 0.12 in its security updates):\n"
    "never as the superuser (a superuser's dry run gives up its rights and\n"
    "groups and runs the installer as nobody), in user, mount, process, IPC,\n"
    "network (none), host-name and cgroup namespaces of its own, with an\n"
    "environment of its own and no descriptor but its terminal. It sees the\n"
    "host's directories read-only through overlays; /home, /root, /run, /tmp\n"
    "and /var/tmp, and every other directory that holds mounts of its own, it\n"
    "sees empty, so that no host socket can be reached. Where a directory the\n"
    "installer needs (/usr, /etc, /bin, /lib, ...) holds mounts, the dry run\n"
    "is refused, naming it. What the installer writes outside the scratch\n"
    "directory lands in a throw-away layer, leaves the host's files as they\n"
    "were, and is named as a difference; a write its user may not make fails\n"
    "there, as on a customer's machine. The scratch directory and the layers\n"
    "lie on a tmpfs that only the dry run sees: nothing reaches the disk.\n"
    "\n"
    "The installer's limits (the disk for all its processes, the others for\n"
    "each process):\n"
    "  disk        the tmpfs: 3 x the installer's size + 2 x its plus files'\n"
    "              + 64 MiB, and 1 GiB more under Wine (its configuration)\n"
    "  file size   the installer's size or its plus files' (the larger)\n"
    "              + 64 MiB\n"
    "  memory      512 MiB of data, 1 GiB of address space (4 GiB under\n"
    "              Wine, which reserves its address ranges up front)\n"
    "  processes   128, threads counted\n"
    "  CPU time    SECONDS\n"
    "  core dumps  none\n"
    "The screen it showed is printed as text: a character that is not\n"
    "printable is shown as U+FFFD, and in a file name as \\xHH.\n"
    "Where no sandbox can be set up the dry run is refused, saying why;\n"
    "--no-sandbox runs the installer unconfined, as this user.\n"
    "\n"
    "A Windows installer (\"build --target windows\") runs under Wine (the\n"
    "Debian packages wine and wine64), in the same sandbox, with a Wine\n"
    "configuration of its own inside the scratch directory, made at its first\n"
    "start; where Wine is missing, its dry run is refused.\n";

int RunTry(Arguments arguments) {
  constexpr KnownOption kOptions[] = {{"--timeout", true}, {"--no-sandbox"}, {"--installation", true}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kUsage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, kUsage);
  int timeout = 120;
  if (parsed.Has("--timeout")) {
    const std::string text = parsed.Value("--timeout");
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < 1 || value > 86400) {
      throw UsageError("--timeout takes whole seconds from 1 to 86400, not \"" + text + "\"");
    }
    timeout = static_cast<int>(value);
  }
  RequireRegularFile(positional[0], "installer");
  RequireInstallerMark(positional[0]);
  // What the upgrade must deliver comes from the installer's own container;
  // whether its program and extractor deliver it is what the run shows.
  const VerifiedInstaller verified = VerifyInstaller(positional[0], false);
  const DryRunResult result =
      DryRunInstaller(positional[0], verified.plusFiles, timeout, !parsed.Has("--no-sandbox"),
                      parsed.Has("--installation") ? parsed.Value("--installation") : std::string());
  for (const std::string& step : result.steps) std::printf("  %s\n", step.c_str());
  if (result.timedOut) {
    // What the stopped installer had not done yet follows from the stop.
    std::fprintf(stderr,
                 "upgr62-pack try: the dry run of \"%s\" timed out after %d s: the installer was "
                 "stopped; give a longer --timeout, or run \"upgr62-pack verify\" on it.\n",
                 ShownName(positional[0]).c_str(), timeout);
    return 1;
  }
  if (!result.differences.empty()) {
    std::fprintf(stderr, "upgr62-pack try: the dry run of \"%s\" did not upgrade as it must:\n",
                 ShownName(positional[0]).c_str());
    try {
      VerifyInstaller(positional[0]);
    } catch (const PackError& error) {
      std::fprintf(stderr, "  verify finds: %s\n", error.what());
    }
    for (const std::string& difference : result.differences) {
      std::fprintf(stderr, "  %s\n", difference.c_str());
    }
    if (parsed.Has("--installation")) {
      std::fprintf(stderr, "Run it without --installation: where that upgrades, the installation stands in the "
                           "way (its closing lines name what, as they do for a customer).\n");
    } else {
      std::fprintf(stderr, "Build the installer again with this kit's programs, and run "
                           "\"upgr62-pack verify\" on it.\n");
    }
    return 1;
  }
  std::printf("%s: the dry run upgraded a QEL 6.2 directory: %zu plus files arrived whole, the "
              "temporary files are gone, qel.vrs holds the plus version line\n",
              ShownName(positional[0]).c_str(), verified.plusFiles.size());
  return 0;
}

}  // namespace

const Command kTryCommand = {"try", kUsage, kSummary, kDescription, RunTry};

}  // namespace qel::pack
