// upgr62-pack show: the release settings an installer carries.

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/installer_check.h"
#include "pack/commands/installer_mark.h"
#include "pack/commands/json_output.h"
#include "pack/subcommand.h"
#include "pack/shown_name.h"
#include "pack/signing/authenticode.h"
#include "pack/proof/identity_check.h"
#include "pack/pack_error.h"
#include "pack/proof/installer_release.h"
#include "pack/upgrade_need.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack show [--json] FILE";
constexpr std::string_view kSummary = "print the release settings and checksum the installer FILE carries";
constexpr std::string_view kDescription =
    "Prints what the built installer FILE (or an installer program) carries\n"
    "in its release block: the support address of its failure message, the\n"
    "installed version line it writes into a missing qel.vrs, the plus\n"
    "version line it writes after a successful upgrade, the kit version that\n"
    "built it; the system it runs on (Linux or Windows); and its key\n"
    "fingerprint and checksum. The checksum is summed again, as the\n"
    "installer does before it writes: exit status 1 when it, the block or\n"
    "the payload's layout does not hold (the file is damaged), else 0. A\n"
    "program whose block is empty shows the settings it was built with and\n"
    "has no checksum. The peak need is the room its upgrade takes at once in\n"
    "a product directory that holds none of the plus files yet, the figure\n"
    "the installer compares with the free room before it writes anything.\n"
    "Nothing is written.\n"
    "\n"
    "--json prints, instead, one JSON object for scripts (its fields are in\n"
    "the vendor guide); it is printed only when the status is 0, and errors\n"
    "go to standard error as without it.\n";

void PrintSetting(const char* what, const std::string& value) {
  std::printf("  %-17s %s\n", what, QuotedName(value).c_str());
}

int RunShow(Arguments arguments) {
  constexpr KnownOption kOptions[] = {{"--json"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kUsage);
  const bool json = parsed.Has("--json");
  const std::string path = TakePositional(parsed.positional, 1, kUsage)[0];
  RequireRegularFile(path, "installer");
  const InstallerMark found = RequireInstallerMark(path);
  const IdentityMark& mark = found.mark;
  const std::uint64_t programEnd = found.programEnd;
  // The block stands beside the mark, in the program's first bytes.
  const InstallerRelease release = ReadInstallerRelease(path, std::min(programEnd, kMarkSearchBytes));
  const bool windows = mark.kind == ProgramKind::kWindowsInstaller;
  const bool packerKeys = mark.keyFingerprint == PackerKeyFingerprint();
  JsonObject shown;
  shown.Text("file", path)
      .Text("system", windows ? "windows" : "linux")
      .Text("key_fingerprint", KeyFingerprintText(mark.keyFingerprint))
      .Flag("packer_keys", packerKeys);
  if (!json) {
    std::printf("%s:\n", ShownName(path).c_str());
    std::printf("  system            %s\n", windows ? "Windows (a console program)" : "Linux");
  }
  const std::string fingerprint = "  key fingerprint   " + KeyFingerprintText(mark.keyFingerprint) +
                                  (packerKeys ? " (this packer's keys)" : " (other keys than this packer's)");
  if (!release.offset) {
    if (!json) std::printf("%s\n  release block     none\n", fingerprint.c_str());
    throw PackError(QuotedName(path) + " carries no release block: it was not made from this kit's installer program");
  }
  switch (release.read.state) {
    case ReleaseBlockState::kEmpty: {
      if (json) {
        shown.Text("release_block", "empty");
        for (const char* setting :
             {"support_address", "installed_line", "plus_line", "checksum", "built_by", "authenticode_signer",
              "peak_need_bytes"}) {
          shown.OptionalText(setting, std::nullopt);
        }
        PrintJson(shown);
        return 0;
      }
      std::printf("  release block     empty: the settings the program was built with, no checksum\n");
      std::printf("%s\n", fingerprint.c_str());
      return 0;
    }
    case ReleaseBlockState::kDamaged:
      if (!json) std::printf("%s\n", fingerprint.c_str());
      throw PackError("the release block of " + QuotedName(path) + " (at offset " + std::to_string(*release.offset) +
                      ") is damaged: get a fresh copy of the installer, or build it again");
    case ReleaseBlockState::kFilled:
      break;
  }
  const FilledReleaseBlock& filled = release.read.filled;
  shown.Text("release_block", "filled")
      .Text("support_address", filled.settings.supportAddress)
      .Text("installed_line", filled.settings.installedLine)
      .Text("plus_line", filled.settings.plusLine)
      .Text("checksum", ChecksumText(filled.checksum))
      .Text("built_by", filled.kitVersion);
  if (!json) {
    PrintSetting("support address", filled.settings.supportAddress);
    PrintSetting("installed line", filled.settings.installedLine);
    PrintSetting("plus line", filled.settings.plusLine);
    std::printf("%s\n", fingerprint.c_str());
    std::printf("  checksum          %s\n", ChecksumText(filled.checksum).c_str());
    std::printf("  built by          upgr62-pack %s\n", ShownName(filled.kitVersion).c_str());
  }
  const std::optional<InstallerFileCheck> check = CheckPackedInstallerFile(path, release.bytes, filled);
  if (!check) throw PackError("cannot read " + QuotedName(path) + " (" + std::strerror(errno) + ")");
  if (!check->sound) {
    throw PackError(QuotedName(path) + " is damaged: " + check->problem +
                    "; get a fresh copy of the installer, or build it again");
  }
  // A signature that no longer matches the file is refused, as a damaged checksum is.
  const std::optional<AuthenticodeCheck> signature = CheckAuthenticode(path);
  const std::string signatureLine = signature ? AuthenticodeLine(path, *signature) : std::string();
  const std::optional<std::int64_t> need = UpgradePeakNeed(path);
  if (json) {
    shown.OptionalText("authenticode_signer", signature ? std::optional(signature->signer) : std::nullopt);
    shown.Json("peak_need_bytes", need ? std::to_string(*need) : std::string("null"));
    PrintJson(shown);
  } else {
    std::printf("  the checksum holds\n");
    if (signature) std::printf("  %s\n", ShownMessage(signatureLine).c_str());
    if (need) std::printf("  peak need         %lld bytes (%s)\n", static_cast<long long>(*need), MegabytesText(*need).c_str());
  }
  return 0;
}

}  // namespace

const Command kShowCommand = {"show", kUsage, kSummary, kDescription, RunShow};

}  // namespace qel::pack
