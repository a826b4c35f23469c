// upgr62-pack verify: the proof of a built installer, without running it.
#include <cstdio>
#include <string>
#include <vector>

#include "pack/commands/proved_installer.h"
#include "pack/subcommand.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack verify [-q] FILE";
constexpr std::string_view kSummary = "prove that the installer FILE decodes and holds qel.mgm";
constexpr std::string_view kDescription =
    "Proves that the built installer FILE will work: its program is this\n"
    "kit's installer with the key fingerprint of the keys this packer decodes\n"
    "with, its payload holds this kit's pkunzip.exe and qel62pls.cod,\n"
    "qel62pls.cod decodes with those keys into a sound ZIP archive (every CRC\n"
    "checked), and that archive's qel62pls.cab holds qel.mgm and only names\n"
    "the installer can keep (see \"upgr62-pack build --help\"). Nothing is\n"
    "written; the file is streamed. Exit status 0 when all of it holds, 1\n"
    "otherwise, with what is wrong on standard error. On a terminal, progress\n"
    "is shown on standard error; -q (--quiet) silences it. \"upgr62-pack try\"\n"
    "runs the installer itself.\n";

int RunVerify(Arguments arguments) {
  const ProvedInstaller proved = ProveInstallerArgument(arguments, kUsage);
  std::printf("%s: sound\n", proved.file.c_str());
  for (const std::string& line : proved.verified.proof) std::printf("  %s\n", line.c_str());
  return 0;
}

}  // namespace

const Command kVerifyCommand = {"verify", kUsage, kSummary, kDescription, RunVerify};

}  // namespace qel::pack
