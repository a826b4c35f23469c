#include "pack/commands/build_targets.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/kit_names.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"

namespace qel::pack {

namespace fs = std::filesystem;

std::optional<std::vector<KitTarget>> ParseTargetList(std::string_view value) {
  if (value == "all") return std::vector{KitTarget::kLinux, KitTarget::kWindows};
  std::vector<KitTarget> targets;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::optional<KitTarget> target = ParseKitTarget(value.substr(0, comma));
    if (!target) return std::nullopt;
    if (std::find(targets.begin(), targets.end(), *target) == targets.end()) targets.push_back(*target);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

fs::path TargetOutput(const fs::path& directory, KitTarget target) {
  return target == KitTarget::kWindows ? directory / "windows" / "upgr62.exe" : directory / "upgr62.exe";
}

void RequireKitProgramsOf(const std::vector<KitTarget>& targets) {
  for (const KitTarget target : targets) {
    // Both systems' programs come from the kit: one named instead is for a
    // build of that system alone.
    const std::string alone = " in a build of --target " + std::string(KitTargetWord(target)) + " alone";
    FindKitFile(KitProgramName(target), "--program" + alone, target);
    FindKitFile(kExtractorFileName, "--extractor" + alone, target);
  }
}

void PrepareTargetDirectory(const fs::path& directory, const std::vector<KitTarget>& targets) {
  for (const KitTarget target : targets) {
    const fs::path folder = TargetOutput(directory, target).parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
      throw PackError("the output directory " + QuotedName(folder.string()) + " cannot be made" +
                      (error ? " (" + error.message() + ")" : std::string(" (a file of that name is in the way)")) +
                      "; with several targets --output names a directory for their installers");
    }
  }
}

}  // namespace qel::pack
