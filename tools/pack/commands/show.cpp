// upgr62-pack show: the release settings an installer carries.

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/installer_check.h"
#include "pack/subcommand.h"
#include "pack/shown_name.h"
#include "pack/proof/identity_check.h"
#include "pack/pack_error.h"
#include "pack/proof/installer_release.h"
#include "pack/upgrade_need.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack show FILE";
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
    "Nothing is written.\n";

void PrintSetting(const char* what, const std::string& value) {
  std::printf("  %-17s %s\n", what, QuotedName(value).c_str());
}

void PrintPeakNeed(const std::string& path) {
  if (const std::optional<std::int64_t> need = UpgradePeakNeed(path)) {
    std::printf("  peak need         %lld bytes (%s)\n", static_cast<long long>(*need), MegabytesText(*need).c_str());
  }
}

int RunShow(Arguments arguments) {
  const ParsedArguments parsed = ParseArguments(arguments, {}, kUsage);
  const std::string path = TakePositional(parsed.positional, 1, kUsage)[0];
  RequireRegularFile(path, "installer");
  // The mark is looked for first, and only where a program of this kit
  // carries it, so that a file that is none (of any size) is refused at
  // once. A bare program's last bytes may look like a trailer by chance:
  // where no mark stands in front of that "payload", the file is taken as a
  // bare program.
  std::uint64_t programEnd = ProgramEnd(path);
  std::optional<IdentityMark> mark = FindIdentityMarkInFile(path, 0, std::min(programEnd, kMarkSearchBytes));
  if (!mark) {
    programEnd = UINT64_MAX;
    mark = FindIdentityMarkInFile(path, 0, kMarkSearchBytes);
  }
  if (!mark || (mark->kind != ProgramKind::kInstaller && mark->kind != ProgramKind::kWindowsInstaller)) {
    throw PackError(QuotedName(path) + " carries no installer's identity mark: it is not an installer of this kit");
  }
  // The block stands beside the mark, in the program's first bytes.
  const InstallerRelease release = ReadInstallerRelease(path, std::min(programEnd, kMarkSearchBytes));
  std::printf("%s:\n", ShownName(path).c_str());
  std::printf("  system            %s\n",
              mark->kind == ProgramKind::kWindowsInstaller ? "Windows (a console program)" : "Linux");
  const std::string fingerprint = "  key fingerprint   " + KeyFingerprintText(mark->keyFingerprint) +
                                  (mark->keyFingerprint == PackerKeyFingerprint() ? " (this packer's keys)"
                                                                                  : " (other keys than this packer's)");
  if (!release.offset) {
    std::printf("%s\n  release block     none\n", fingerprint.c_str());
    throw PackError(QuotedName(path) + " carries no release block: it was not made from this kit's installer program");
  }
  switch (release.read.state) {
    case ReleaseBlockState::kEmpty: {
      std::printf("  release block     empty: the settings the program was built with, no checksum\n");
      std::printf("%s\n", fingerprint.c_str());
      return 0;
    }
    case ReleaseBlockState::kDamaged:
      std::printf("%s\n", fingerprint.c_str());
      throw PackError("the release block of " + QuotedName(path) + " (at offset " + std::to_string(*release.offset) +
                      ") is damaged: get a fresh copy of the installer, or build it again");
    case ReleaseBlockState::kFilled:
      break;
  }
  const FilledReleaseBlock& filled = release.read.filled;
  PrintSetting("support address", filled.settings.supportAddress);
  PrintSetting("installed line", filled.settings.installedLine);
  PrintSetting("plus line", filled.settings.plusLine);
  std::printf("%s\n", fingerprint.c_str());
  std::printf("  checksum          %s\n", ChecksumText(filled.checksum).c_str());
  std::printf("  built by          upgr62-pack %s\n", ShownName(filled.kitVersion).c_str());
  const std::optional<InstallerFileCheck> check = CheckPackedInstallerFile(path, release.bytes, filled);
  if (!check) throw PackError("cannot read " + QuotedName(path) + " (" + std::strerror(errno) + ")");
  if (!check->sound) {
    throw PackError(QuotedName(path) + " is damaged: " + check->problem +
                    "; get a fresh copy of the installer, or build it again");
  }
  std::printf("  the checksum holds\n");
  PrintPeakNeed(path);
  return 0;
}

}  // namespace

const Command kShowCommand = {"show", kUsage, kSummary, kDescription, RunShow};

}  // namespace qel::pack
