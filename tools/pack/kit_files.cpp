#include "pack/kit_files.h"

#include <system_error>
#include <vector>

#include "pack/pack_error.h"

// QEL_KIT_DIR_FROM_BIN comes from the build (cmake/KitLayout.cmake).
namespace qel::pack {

namespace fs = std::filesystem;

namespace {

// Where the Windows programs lie, in the kit's directory and in a build tree.
constexpr const char* kWindowsFolder = "windows";

}  // namespace

// The match is exact: "Windows" or an empty word gives nothing.
std::optional<KitTarget> ParseKitTarget(std::string_view word) {
  if (word == "linux") return KitTarget::kLinux;
  if (word == "windows") return KitTarget::kWindows;
  return std::nullopt;
}

std::string_view KitTargetWord(KitTarget target) { return target == KitTarget::kWindows ? "windows" : "linux"; }

ProgramKind InstallerKindFor(KitTarget target) {
  return target == KitTarget::kWindows ? ProgramKind::kWindowsInstaller : ProgramKind::kInstaller;
}

KitTarget TargetOfInstaller(ProgramKind installer) {
  return installer == ProgramKind::kWindowsInstaller ? KitTarget::kWindows : KitTarget::kLinux;
}

std::string_view KitProgramName(KitTarget target) {
  return target == KitTarget::kWindows ? "upgr62.exe" : "upgr62";
}

std::filesystem::path FindKitFile(std::string_view fileName, std::string_view option, KitTarget target) {
  const std::string what = (target == KitTarget::kWindows ? "the Windows " : "") + std::string(fileName);
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    throw PackError("the packer cannot tell where it is installed (" + error.message() +
                    "), so it cannot find " + what + "; name it with " + std::string(option));
  }
  const fs::path ownDirectory = self.parent_path();
  const fs::path folder = target == KitTarget::kWindows ? fs::path(kWindowsFolder) : fs::path();
  const std::vector<fs::path> places = {
      ((ownDirectory / QEL_KIT_DIR_FROM_BIN).lexically_normal() / folder / fileName).lexically_normal(),
      (ownDirectory / folder / fileName).lexically_normal(),
  };
  for (const fs::path& place : places) {
    if (fs::is_regular_file(place, error)) return place;
  }
  const std::string system = target == KitTarget::kWindows ? "Windows " : "";
  throw PackError("no " + system + std::string(fileName) + " was named, and the kit holds none (it looked for " + places[0].string() +
                  " and " + places[1].string() + "); name it with " + std::string(option) +
                  " or install the kit whole" +
                  (target == KitTarget::kWindows
                       ? " (in a build tree, build the windows preset first: cmake --preset windows && "
                         "cmake --build --preset windows)"
                       : ""));
}

}  // namespace qel::pack
