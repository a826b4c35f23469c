/*
 * Judges the release block in memory first, and checks the installer file on disk only when that
 * block is filled.
 */
#include "payload/installer_self_check.h"

#include <optional>

#include "core/installer_check.h"
#include "files/release_settings.h"
#include "platform/dos_files/files.h"

namespace qel {

bool InstallerIsDamaged(std::string_view exeName) {
  const ReadReleaseBlock block = ReadProgramReleaseBlock();
  if (block.state == ReleaseBlockState::kEmpty) return false;
  if (block.state == ReleaseBlockState::kDamaged) return true;
  const std::optional<InstallerFileCheck> check =
      CheckPackedInstallerFile(HostPath(exeName), ProgramReleaseBlock(), block.filled);
  // A check that yields no result counts as undamaged here; an unsound result gives true.
  return check.has_value() && !check->sound;
}

}  // namespace qel
