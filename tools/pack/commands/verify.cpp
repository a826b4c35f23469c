// upgr62-pack verify: the proof of a built installer, without running it.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pack/checksum_file.h"
#include "pack/commands/proved_installer.h"
#include "pack/lib/pack_error.h"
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
    "otherwise, with what is wrong on standard error. The step-up archive's\n"
    "segments are inflated one by one, as pkunzip.exe inflates them. When\n"
    "FILE.sha256 lies beside FILE (as build writes it), FILE must have the\n"
    "SHA-256 it names. On a terminal, progress is shown on standard error;\n"
    "-q (--quiet) leaves only errors. \"upgr62-pack try\" runs the installer\n"
    "itself.\n";

int RunVerify(Arguments arguments) {
  const ProvedInstaller proved = ProveInstallerArgument(arguments, kUsage);
  std::vector<std::string> proof = proved.verified.proof;
  if (const std::optional<ChecksumCheck> checksum = CheckChecksumFile(proved.file)) {
    if (!checksum->matches) throw PackError(checksum->line);
    proof.push_back(checksum->line);
  }
  if (proved.quiet) return 0;
  std::printf("%s: sound\n", proved.file.c_str());
  for (const std::string& line : proof) std::printf("  %s\n", line.c_str());
  return 0;
}

}  // namespace

const Command kVerifyCommand = {"verify", kUsage, kSummary, kDescription, RunVerify};

}  // namespace qel::pack
