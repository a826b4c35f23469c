// upgr62-pack build: an installer from the plus edition's directory.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pack/build/build_installer.h"
#include "pack/build/litter.h"
#include "pack/commands/build_targets.h"
#include "pack/shown_name.h"
#include "pack/kit_files.h"
#include "pack/proof/installer_release.h"
#include "pack/subcommand.h"
#include "pack/progress.h"
#include "pack/upgrade_need.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage =
    "upgr62-pack build [-q] [--strict] [--target linux|windows|linux,windows|all] [--program PROGRAM] [--extractor PKUNZIP] "
    "[--support-address ADDR] [--installed-line TEXT] [--plus-line TEXT] [--allow-placeholder] [--exclude PATTERN]... "
    "[--sign-pkcs12 FILE [--sign-password-file F] [--timestamp-url URL]] [--gpg-sign KEYID] --plus DIR --output OUT";
constexpr std::string_view kSummary =
    "build the installer OUT with the plus edition in DIR\n"
    "(by default from the kit's own installer program and extractor)";
constexpr std::string_view kDescription =
    "PROGRAM must be the installer program upgr62 and PKUNZIP the extractor\n"
    "pkunzip.exe of this kit, PROGRAM built with the same cipher keys as this\n"
    "packer: each carries an identity mark that is checked. The names below\n"
    "DIR must be ones the installer can keep: in code page 437, no two equal\n"
    "but for case (files and folders alike), no DOS device names (NUL, CON,\n"
    "PRN, AUX, COM1-COM9, LPT1-LPT9, with any extension) at any level, no\n"
    "trailing dot or blank, and at the top none of the installer's own names\n"
    "(upgr62.exe, pkunzip.exe, qel62pls.cod, qel62pls.zip, qel62pls.cab,\n"
    "qel.vrs). An existing OUT that is not a regular file is left untouched,\n"
    "and so is every input: OUT may not lie inside DIR nor be PROGRAM, PKUNZIP\n"
    "or a plus file (or a link to one), and PROGRAM and PKUNZIP may not carry\n"
    "a payload already. Every problem is named, with their count, before the\n"
    "build stops.\n"
    "\n"
    "Only files ending in .exe or .com become executable on the customer's\n"
    "disk; every other plus file arrives without execute permission. A plus\n"
    "file that is executable here and has another ending is named in a\n"
    "warning, or refused with --strict. An upgrade that needs more than 8 MB\n"
    "at its peak is named in a warning too (the installer's disk-space\n"
    "question says \"about 4MB\"; the installer measures the free room before\n"
    "it writes, and stops with both figures when it is short).\n"
    "\n"
    "Version-control folders and files (.git, .svn, .hg, .bzr, CVS, .gitignore,\n"
    "...), what desktops leave (.DS_Store, ._*, Thumbs.db, desktop.ini) and\n"
    "editors' backups, locks and swap files (*~, .#*, *.swp) are packed like\n"
    "any file, each named in a warning. --exclude PATTERN leaves out every file\n"
    "and folder (with all below it) that PATTERN matches; it may be given many\n"
    "times. PATTERN is matched against the path below DIR, with / between the\n"
    "levels: without a / it matches the name of a file or folder at any level\n"
    "(--exclude .git, --exclude '*~'); with one, the whole path from DIR's top\n"
    "(--exclude manual/drafts, --exclude 'manual/*.tmp'). * matches any\n"
    "characters but /, ? one character but /, ** as a whole level any number of\n"
    "levels (--exclude '**/old/*.txt'), and a trailing / matches folders only.\n"
    "Case counts. What was left out is listed; a PATTERN that leaves nothing\n"
    "out is named in a note (-q leaves it out).\n"
    "\n"
    "Builds the installer OUT:\n"
    "  1. qel62pls.cab, a record container of every file below DIR (the plus\n"
    "     edition; DIR must hold qel.mgm, the file the installer judges the\n"
    "     upgrade by);\n"
    "  2. qel62pls.zip, a ZIP archive holding qel62pls.cab (deflated);\n"
    "  3. qel62pls.cod, that archive enciphered with this build's keys;\n"
    "  4. OUT: a copy of PROGRAM followed by the records pkunzip.exe (the file\n"
    "     PKUNZIP) and qel62pls.cod, the end marker and the payload start.\n"
    "OUT is verified as \"upgr62-pack verify\" does, then put in place whole\n"
    "and made executable; a failure leaves no OUT behind. Beside it OUT.sha256\n"
    "holds its SHA-256 for \"sha256sum -c\", and the SHA-256 is printed.\n"
    "The same inputs give the same bytes: the archive's time is\n"
    "SOURCE_DATE_EPOCH when set, else 2000-01-01 UTC (it must lie in 1980 to\n"
    "2107, the years a ZIP date can hold).\n"
    "On a terminal, progress is shown on standard error; -q (--quiet) leaves\n"
    "only warnings and errors.\n"
    "\n"
    "The release settings go into the release block of the program copy in\n"
    "OUT, with the checksum of the whole installer, which the installer checks\n"
    "before it writes anything (a damaged copy then asks for a fresh one):\n"
    "  --support-address ADDR  the address the failure message names: one word\n"
    "                          of 1 to 54 printable ASCII characters, no blank\n"
    "                          and no '|';\n"
    "  --installed-line TEXT   QEL 6.2's version line, written into qel.vrs when\n"
    "                          it is missing: 59 printable ASCII characters;\n"
    "  --plus-line TEXT        the plus edition's version line, written into\n"
    "                          qel.vrs after a successful upgrade: 61 printable\n"
    "                          ASCII characters.\n"
    "Each defaults to the kit's build setting. The build's placeholder address\n"
    "(" QEL_PLACEHOLDER_SUPPORT_ADDRESS ") is refused unless\n"
    "--allow-placeholder is given, for an installer that is not released.\n"
    "\"upgr62-pack show OUT\" prints what an installer carries.\n"
    "\n"
    "PROGRAM and PKUNZIP default to the kit's own upgr62 and pkunzip.exe: in an\n"
    "installed kit those in BIN/" QEL_KIT_DIR_FROM_BIN ", BIN being the packer's\n"
    "directory; in a build tree those beside the packer.\n"
    "\n"
    "--target windows builds an installer that runs on Windows: from the kit's\n"
    "Windows console programs upgr62.exe and pkunzip.exe, which lie in the\n"
    "folder windows of those places (in a build tree, the windows preset's\n"
    "build). --target linux, the default, builds one from the Linux programs;\n"
    "without --target, a PROGRAM given names the system. A Linux and a Windows\n"
    "program are never put together: a PROGRAM or PKUNZIP of the other system\n"
    "is refused. --target linux,windows (or all) builds both in one run from\n"
    "the kit's own programs (no --program or --extractor): OUT is then a\n"
    "directory, made when missing, that receives OUT/upgr62.exe (Linux) and\n"
    "OUT/windows/upgr62.exe (Windows), each with its .sha256; the programs of\n"
    "both systems are looked for before either is built.\n"
    "\n"
    "--sign-pkcs12 FILE signs a Windows installer with Authenticode through\n"
    "osslsigncode, with the certificate and key in the PKCS#12 file FILE,\n"
    "before OUT.sha256 is written; the password comes from the file F of\n"
    "--sign-password-file, else from the environment's QEL_SIGN_PASSWORD,\n"
    "never from the command line. --timestamp-url URL has the signature\n"
    "time-stamped there. An installer signed later, as signtool signs it,\n"
    "works as well.\n"
    "\n"
    "--gpg-sign KEYID writes OUT.asc beside OUT.sha256: a detached, armoured\n"
    "OpenPGP signature of OUT by the secret key KEYID of the GnuPG home\n"
    "(GNUPGHOME; gpg-agent asks for its passphrase), through GPGME. A customer\n"
    "checks it with \"gpg --verify OUT.asc OUT\", and verify checks it too.\n";

void PrintBuilt(const std::string& output, const std::string& plus, const ReleaseSettings& release,
                const BuiltInstaller& built) {
  std::printf("%s: payload at offset %u, %zu files of %s\n", ShownName(output).c_str(), built.payloadStart,
              built.plusFiles, ShownName(plus).c_str());
  for (const std::string& line : built.proof) std::printf("  %s\n", ShownMessage(line).c_str());
  std::printf("  support address %s, checksum %s\n", ShownName(release.supportAddress).c_str(),
              ChecksumText(built.checksum).c_str());
  std::printf("  SHA-256 %s, in %s.sha256\n", built.sha256.c_str(), ShownName(output).c_str());
  for (const std::string& line : built.leftOut) std::printf("  left out %s\n", ShownMessage(line).c_str());
}

// --sign-pkcs12 FILE with its password from --sign-password-file or
// QEL_SIGN_PASSWORD (never on the command line), for a Windows installer.
std::optional<SigningRequest> AuthenticodeRequest(const ParsedArguments& parsed, bool buildsWindows) {
  if (!parsed.Has("--sign-pkcs12")) {
    if (parsed.Has("--sign-password-file") || parsed.Has("--timestamp-url")) {
      throw UsageError("--sign-password-file and --timestamp-url go with --sign-pkcs12; usage: " +
                       std::string(kUsage));
    }
    return std::nullopt;
  }
  if (!buildsWindows) {
    throw UsageError("--sign-pkcs12 signs a Windows installer: add --target windows (or all); usage: " + std::string(kUsage));
  }
  SigningRequest request{.pkcs12 = parsed.Value("--sign-pkcs12"), .passwordFile = std::nullopt,
                         .timestampUrl = parsed.Value("--timestamp-url")};
  if (parsed.Has("--sign-password-file")) request.passwordFile = parsed.Value("--sign-password-file");
  return request;
}

void WarnOfLargePeakNeed(const std::string& output) {
  const std::optional<std::int64_t> need = UpgradePeakNeed(output);
  if (!need || *need <= kQuestionsRoomBytes) return;
  std::fprintf(stderr,
               "upgr62-pack build: warning: the upgrade needs %s at its peak, far more than the \"about 4MB\" "
               "its disk-space question names; the installer stops before it writes when the disk has less "
               "free.\n",
               MegabytesText(*need).c_str());
}

int RunBuild(Arguments arguments) {
  constexpr KnownOption kOptions[] = {{"--target", true},
                                     {"--program", true},
                                     {"--extractor", true},
                                     {"--plus", true},
                                     {"--output", true},
                                     {"--support-address", true},
                                     {"--installed-line", true},
                                     {"--plus-line", true},
                                     {"--allow-placeholder", false},
                                     {"--quiet", false, "-q"},
                                     {"--strict"},
                                     {"--exclude", true, {}, true},
                                     {"--sign-pkcs12", true},
                                     {"--sign-password-file", true},
                                     {"--timestamp-url", true},
                                     {"--gpg-sign", true}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kUsage);
  if (!parsed.positional.empty()) {
    throw UsageError("unknown argument " + QuotedName(parsed.positional.front()) + "; usage: " +
                     std::string(kUsage));
  }
  const std::string plus = parsed.Value("--plus");
  const std::string output = parsed.Value("--output");
  if (plus.empty() || output.empty()) {
    throw UsageError(std::string(plus.empty() && output.empty() ? "--plus and --output are both needed"
                                 : plus.empty()                 ? "--plus DIR is needed"
                                                                : "--output OUT is needed") +
                     "; usage: " + std::string(kUsage));
  }
  std::vector<KitTarget> targets;
  if (parsed.Has("--target")) {
    const std::optional<std::vector<KitTarget>> named = ParseTargetList(parsed.Value("--target"));
    if (!named) {
      throw UsageError("--target takes linux, windows, linux,windows or all, not " +
                       QuotedName(parsed.Value("--target")) + "; usage: " + std::string(kUsage));
    }
    targets = *named;
  }
  if (targets.size() > 1 && (parsed.Has("--program") || parsed.Has("--extractor"))) {
    throw UsageError(std::string(parsed.Has("--program") ? "--program" : "--extractor") +
                     " names one system's program, and --target " + parsed.Value("--target") +
                     " builds for both with the kit's own programs; build each system with its own --target to "
                     "name programs; usage: " + std::string(kUsage));
  }
  for (const std::string& pattern : parsed.Values("--exclude")) {
    if (const std::string problem = PatternProblem(pattern); !problem.empty()) {
      throw UsageError("--exclude " + QuotedName(pattern) + " can match nothing: " + problem);
    }
  }
  ReleaseSettings release = KitReleaseSettings();
  for (const auto& [option, setting] : {std::pair{"--support-address", &release.supportAddress},
                                        {"--installed-line", &release.installedLine},
                                        {"--plus-line", &release.plusLine}}) {
    if (parsed.Has(option)) *setting = parsed.Value(option);
  }
  if (targets.size() > 1) {
    RequireKitProgramsOf(targets);
    PrepareTargetDirectory(output, targets);
  }
  // One target, or none given, writes OUT itself.
  const std::vector<std::optional<KitTarget>> builds =
      targets.size() > 1 ? std::vector<std::optional<KitTarget>>(targets.begin(), targets.end())
                         : std::vector<std::optional<KitTarget>>{targets.empty() ? std::nullopt
                                                                                 : std::optional(targets[0])};
  const bool buildsWindows = std::find(targets.begin(), targets.end(), KitTarget::kWindows) != targets.end();
  const std::optional<SigningRequest> authenticode = AuthenticodeRequest(parsed, buildsWindows);
  // A key that cannot sign is found before anything is built.
  if (parsed.Has("--gpg-sign")) RequireSecretKey(parsed.Value("--gpg-sign"));
  bool firstBuild = true;
  for (const std::optional<KitTarget>& target : builds) {
    const std::string out = targets.size() > 1 ? TargetOutput(output, *target).string() : output;
    const BuiltInstaller built = BuildInstaller({.plus = plus,
                                                 .output = out,
                                                 .program = parsed.Value("--program"),
                                                 .extractor = parsed.Value("--extractor"),
                                                 .showProgress = ProgressWanted(parsed.Has("--quiet")),
                                                 .strict = parsed.Has("--strict"),
                                                 .quiet = parsed.Has("--quiet"),
                                                 .release = release,
                                                 .allowPlaceholder = parsed.Has("--allow-placeholder"),
                                                 .target = target,
                                                 .excludePatterns = parsed.Values("--exclude"),
                                                 // The tree is the same for both systems: warned about once.
                                                 .treeWarnings = firstBuild,
                                                 .authenticode = target == KitTarget::kWindows ? authenticode
                                                                                              : std::nullopt,
                                                 .gpgKey = parsed.Value("--gpg-sign")});
    // The plus edition is the same for both systems: its peak need is named once.
    if (firstBuild) WarnOfLargePeakNeed(out);
    firstBuild = false;
    if (!parsed.Has("--quiet")) PrintBuilt(out, plus, release, built);
  }
  return 0;
}

}  // namespace

// The only name here outside the unnamed namespace, so the texts and RunBuild are reached through
// this object. Its members are the name, the usage, the summary, the description and the function.
const Command kBuildCommand = {"build", kUsage, kSummary, kDescription, RunBuild};

}  // namespace qel::pack
