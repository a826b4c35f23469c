#include "pack/build/target_check.h"

#include "pack/proof/identity_check.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

const char* SystemName(KitTarget target) { return target == KitTarget::kWindows ? "Windows" : "Linux"; }

KitTarget Other(KitTarget target) { return target == KitTarget::kWindows ? KitTarget::kLinux : KitTarget::kWindows; }

bool IsInstaller(ProgramKind kind) {
  return kind == ProgramKind::kInstaller || kind == ProgramKind::kWindowsInstaller;
}

std::string HowChosen(const ChosenTarget& chosen) {
  switch (chosen.source) {
    case TargetSource::kOption:
      return " (--target " + std::string(KitTargetWord(chosen.target)) + ")";
    case TargetSource::kProgram:
      return " (the system of its program)";
    case TargetSource::kDefault:
      break;
  }
  return " (--target linux, the default)";
}

// The refusal of a program of the other system in the given role, or an
// empty string when found is no such program.
std::string OtherSystemProblem(const std::optional<IdentityMark>& found, const ChosenTarget& chosen,
                               bool installer, const std::string& what) {
  const KitTarget other = Other(chosen.target);
  const ProgramKind wanted = installer ? InstallerKindFor(other) : ExtractorKindFor(InstallerKindFor(other));
  if (!found || found->kind != wanted) return {};
  std::string problem = what + " is the " + SystemName(other) + " " +
                        (installer ? "installer program " + std::string(KitProgramName(other))
                                   : std::string("extractor pkunzip.exe")) +
                        ", but the installer is built for " + SystemName(chosen.target) + HowChosen(chosen) +
                        ": a Linux and a Windows program are never put together; ";
  if (installer) {
    return problem + "give --target " + std::string(KitTargetWord(other)) + " to build a " + SystemName(other) +
           " installer, or leave --program out for the kit's " + SystemName(chosen.target) + " " +
           std::string(KitProgramName(chosen.target));
  }
  problem += "give the " + std::string(SystemName(chosen.target)) +
             " pkunzip.exe with --extractor, or leave --extractor out for the kit's own";
  if (chosen.source != TargetSource::kOption) {
    problem += " (for a " + std::string(SystemName(other)) + " installer give --target " +
               std::string(KitTargetWord(other)) + ")";
  }
  return problem;
}

void RequireProgram(const fs::path& path, const ChosenTarget& chosen, bool installer) {
  const std::optional<IdentityMark> found = FindIdentityMarkInFile(path);
  const std::string what = std::string(installer ? "the program" : "the extractor") + " " + QuotedName(path.string());
  std::string problem = OtherSystemProblem(found, chosen, installer, what);
  if (problem.empty()) {
    const ProgramKind installerKind = InstallerKindFor(chosen.target);
    problem = IdentityProblem(found, installer ? installerKind : ExtractorKindFor(installerKind), what);
  }
  if (!problem.empty()) throw PackError(problem);
}

}  // namespace

ChosenTarget ChooseTarget(const std::optional<KitTarget>& option, const fs::path& program) {
  if (option) return {*option, TargetSource::kOption};
  if (program.empty()) return {};
  const std::optional<IdentityMark> found = FindIdentityMarkInFile(program);
  if (found && IsInstaller(found->kind)) return {TargetOfInstaller(found->kind), TargetSource::kProgram};
  return {};
}

void RequireTargetPrograms(const ChosenTarget& chosen, const fs::path& program, const fs::path& extractor) {
  RequireProgram(program, chosen, true);
  RequireProgram(extractor, chosen, false);
}

}  // namespace qel::pack
