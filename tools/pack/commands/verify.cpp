// upgr62-pack verify: the proof of a built installer, without running it.
#include <cstdio>
#include <string>
#include <vector>

#include "pack/command.h"
#include "pack/installer_proof.h"
#include "pack/kit_files.h"
#include "pack/program_release.h"
#include "pack/progress.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack verify [-q] [--program PROGRAM] FILE";
constexpr std::string_view kSummary = "prove that the installer FILE decodes and holds qel.mgm";
constexpr std::string_view kDescription =
    "Proves that the built installer FILE will work: its program is this\n"
    "kit's installer with the key fingerprint of the keys this packer decodes\n"
    "with, its payload holds this kit's pkunzip.exe and qel62pls.cod,\n"
    "qel62pls.cod decodes with those keys into a sound ZIP archive (every CRC\n"
    "checked), and that archive's qel62pls.cab holds qel.mgm and only names\n"
    "the installer can keep (see \"upgr62-pack build --help\"). The program in\n"
    "front of the payload must be, byte for byte, the kit's own installer\n"
    "program upgr62 or PROGRAM, its release block aside; when that block is\n"
    "filled, the installer's checksum must hold. Nothing is\n"
    "written; the file is streamed. Exit status 0 when all of it holds, 1\n"
    "otherwise, with what is wrong on standard error. On a terminal, progress\n"
    "is shown on standard error; -q (--quiet) silences it. \"upgr62-pack try\"\n"
    "runs the installer itself.\n";

int RunVerify(Arguments arguments) {
  constexpr KnownOption kOptions[] = {{"--program", true}, {"--quiet", false, "-q"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kUsage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, kUsage);
  RequireRegularFile(positional[0], "installer");
  VerifyProgressLine verifying(ProgressWanted(parsed.Has("--quiet")));
  std::vector<std::string> proof = VerifyInstaller(positional[0], true, &verifying).proof;
  const std::string program =
      parsed.Has("--program") ? parsed.Value("--program") : FindKitFile("upgr62", "--program").string();
  proof.push_back(ProveProgramAndRelease(positional[0], program));
  std::printf("%s: sound\n", positional[0].c_str());
  for (const std::string& line : proof) std::printf("  %s\n", line.c_str());
  return 0;
}

}  // namespace

const Command kVerifyCommand = {"verify", kUsage, kSummary, kDescription, RunVerify};

}  // namespace qel::pack
