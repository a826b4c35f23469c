// upgr62-pack verify: the proof of a built installer, without running it.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/kit_names.h"
#include "pack/kit_files.h"
#include "pack/pack_error.h"
#include "pack/progress.h"
#include "pack/proof/checksum_file.h"
#include "pack/proof/identity_check.h"
#include "pack/proof/installer_proof.h"
#include "pack/proof/installer_release.h"
#include "pack/proof/same_extractor.h"
#include "pack/shown_name.h"
#include "pack/commands/verify_json.h"
#include "pack/commands/installer_mark.h"
#include "pack/commands/json_output.h"
#include "pack/signing/authenticode.h"
#include "pack/signing/openpgp.h"
#include "pack/subcommand.h"

namespace qel::pack {
namespace {

// Proves a built installer in stages and gathers a line of proof from each. RunVerify drives the
// order: the marks, the decoding of the payload, the comparison with the kit's program and
// extractor, then whatever checksum or signature the installer has. Later stages use what earlier
// ones found, since the decoding supplies the extractor record and the target decides which kit
// files to compare with. A stage that fails throws, and RunVerify prints its result only after the
// last one.
constexpr std::string_view kUsage =
    "upgr62-pack verify [-q] [--json] [--program PROGRAM] [--extractor PKUNZIP] FILE";
constexpr std::string_view kSummary = "prove that the installer FILE decodes and holds qel.mgm";
// The sizes of 4 KiB and 64 KiB are only words here. RunVerify does not test them itself, so a
// change to the checks it calls needs a change to this text too.
constexpr std::string_view kDescription =
    "Proves that the built installer FILE will work: its program is this\n"
    "kit's installer with the key fingerprint of the keys this packer decodes\n"
    "with, its payload holds this kit's pkunzip.exe and qel62pls.cod,\n"
    "qel62pls.cod decodes with those keys into a sound ZIP archive (every CRC\n"
    "checked), and that archive's qel62pls.cab holds qel.mgm and only names\n"
    "the installer can keep (see \"upgr62-pack build --help\"). The program in\n"
    "front of the payload must be, byte for byte, the kit's own installer\n"
    "program of the installer's system (upgr62, or the Windows upgr62.exe for\n"
    "a Windows installer) or PROGRAM, its release block aside; that block\n"
    "must be filled, as build fills it, and the installer's checksum must\n"
    "hold (an installer whose block is empty was not built by this kit's\n"
    "packer, and would check nothing before it writes). The record\n"
    "pkunzip.exe must be, byte for byte, the kit's own extractor of the\n"
    "installer's system or PKUNZIP. Nothing is written; the\n"
    "file is streamed. Exit status 0 when all of it holds, 1\n"
    "otherwise, with what is wrong on standard error. The step-up archive's\n"
    "segments are inflated one by one, as pkunzip.exe inflates them. When\n"
    "FILE.sha256 lies beside FILE (as build writes it), FILE must have the\n"
    "SHA-256 it names; it is read only when it is a regular file (or a link\n"
    "to one) of at most 4 KiB, in the form \"sha256sum -c\" reads, with LF or\n"
    "CR LF line ends. When FILE.asc lies beside FILE (as build --gpg-sign\n"
    "writes it, a regular file of at most 64 KiB), it must be a good OpenPGP\n"
    "signature of FILE by a key of the GnuPG home; a Windows installer signed\n"
    "with Authenticode must match its signature (osslsigncode checks it).\n"
    "On a terminal, progress is shown on standard error;\n"
    "-q (--quiet) leaves only errors. \"upgr62-pack try\" runs the installer\n"
    "itself.\n"
    "\n"
    "--json prints, instead of the proof's lines, one JSON object for scripts\n"
    "(its fields are in the vendor guide), only when the status is 0; errors\n"
    "go to standard error as without it.\n";

// The system the installer's program is for, by its identity mark.
KitTarget InstallerTarget(const std::string& installer) {
  // The search stops at ProgramEnd, so bytes in the payload behind the program cannot supply the
  // mark that decides the system.
  return TargetOfInstaller(InstallerKindOf(FindIdentityMarkInFile(installer, 0, ProgramEnd(installer))));
}

int RunVerify(Arguments arguments) {
  // True marks an option that takes a value, read below with Value. "-q" is another spelling of
  // "--quiet", so the code asks for the long name alone.
  constexpr KnownOption kOptions[] = {
      {"--program", true}, {"--extractor", true}, {"--quiet", false, "-q"}, {"--json"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kUsage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, kUsage);
  // A reference into positional, which must stay alive and unchanged until the function returns.
  const std::string& installer = positional[0];
  RequireRegularFile(installer, "installer");
  RequireInstallerMark(installer);
  // Only --quiet is asked about here: --json leaves progress on, which goes to standard error and
  // so stays out of the JSON.
  VerifyProgressLine verifying(ProgressWanted(parsed.Has("--quiet")));
  const VerifiedInstaller verified = VerifyInstaller(installer, true, &verifying);
  // A copy, because verified is const and the stages below append their own lines. The order of
  // appending is the order shown.
  std::vector<std::string> proof = verified.proof;
  // The kit's programs of the installer's own system, Linux or Windows,
  // unless named.
  const KitTarget target = InstallerTarget(installer);
  // The kit is searched only when --program is absent, so a named program works even where the kit
  // has none for this target. The target comes from the installer, not from the host: a Windows
  // installer is compared with the Windows program on Linux too.
  const std::string program = parsed.Has("--program")
                                  ? parsed.Value("--program")
                                  : FindKitFile(KitProgramName(target), "--program", target).string();
  proof.push_back(ProveProgramAndRelease(installer, program));
  const std::string extractor = parsed.Has("--extractor")
                                    ? parsed.Value("--extractor")
                                    : FindKitFile(kExtractorFileName, "--extractor", target).string();
  RequireRegularFile(extractor, "extractor");
  proof.push_back(ProveSameExtractor(installer, verified.extractor, extractor));
  // There are three outcomes: an empty result adds no line and is no failure, a match adds its
  // line to the proof, and a mismatch throws that same line as the error.
  const std::optional<ChecksumCheck> checksum = CheckChecksumFile(installer);
  if (checksum) {
    if (!checksum->matches) throw PackError(checksum->line);
    proof.push_back(checksum->line);
  }
  std::optional<OpenPgpCheck> openPgp = CheckDetachedSignature(installer);
  if (openPgp) {
    if (!openPgp->holds) throw PackError(openPgp->line);
    proof.push_back(openPgp->line);
  }
  const std::optional<AuthenticodeCheck> signature = CheckAuthenticode(installer);
  if (signature) proof.push_back(AuthenticodeLine(installer, *signature));
  if (parsed.Has("--json")) {
    // VerifiedFacts refers to plusFiles and proof without copying them, so both must outlive this
    // call, as these locals do. The designated initializers have to keep the order in which the
    // struct declares its fields.
    PrintJson(VerifiedJson({.installer = installer,
                            .target = target,
                            .program = program,
                            .extractor = extractor,
                            .plusFiles = verified.plusFiles,
                            .checksumFile = checksum.has_value(),
                            .openPgpSignature = openPgp.has_value(),
                            .authenticodeSigner = signature ? std::optional(signature->signer) : std::nullopt,
                            .proof = proof}));
    return 0;
  }
  // Tested after --json, so that "-q --json" still prints the object.
  if (parsed.Has("--quiet")) return 0;
  // The terminal gets names and lines passed through ShownName and ShownMessage, whereas the JSON
  // above is handed them unconverted.
  std::printf("%s: sound\n", ShownName(installer).c_str());
  for (const std::string& line : proof) std::printf("  %s\n", ShownMessage(line).c_str());
  return 0;
}

}  // namespace

const Command kVerifyCommand = {"verify", kUsage, kSummary, kDescription, RunVerify};

}  // namespace qel::pack
