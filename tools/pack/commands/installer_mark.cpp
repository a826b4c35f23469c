#include "pack/commands/installer_mark.h"

#include <algorithm>
#include <optional>

#include "pack/pack_error.h"
#include "pack/proof/identity_check.h"
#include "pack/proof/installer_release.h"
#include "pack/shown_name.h"

namespace qel::pack {

InstallerMark RequireInstallerMark(const std::string& path) {
  // The mark is looked for only where a program of this kit carries it, so
  // that a file that is none (of any size) is refused at once. A bare
  // program's last bytes may look like a trailer by chance: where no mark
  // stands in front of that "payload", the file is taken as a bare program.
  std::uint64_t programEnd = ProgramEnd(path);
  std::optional<IdentityMark> mark = FindIdentityMarkInFile(path, 0, std::min(programEnd, kMarkSearchBytes));
  if (!mark) {
    programEnd = UINT64_MAX;
    mark = FindIdentityMarkInFile(path, 0, kMarkSearchBytes);
  }
  if (!mark || (mark->kind != ProgramKind::kInstaller && mark->kind != ProgramKind::kWindowsInstaller)) {
    throw PackError(QuotedName(path) + " carries no installer's identity mark: it is not an installer of this kit");
  }
  return {*mark, programEnd};
}

}  // namespace qel::pack
