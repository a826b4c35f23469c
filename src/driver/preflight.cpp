#include "driver/preflight.h"

#include "payload/installer_self_check.h"

namespace qel {

PreflightFinding Preflight(std::string_view installerName) {
  PreflightFinding finding;
  if (!installerName.empty() && InstallerIsDamaged(installerName)) {
    finding.sound = false;
    finding.closingLine = std::string(installerName) + " is damaged: get a fresh copy";
  }
  // Free space is not measured yet: the disk-space question (or, without
  // screens, the administrator's word) stands for it.
  return finding;
}

}  // namespace qel
