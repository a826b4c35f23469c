#include "driver/version_verdict.h"

namespace qel {

VersionJudgement JudgeVersionFile(const std::optional<std::string>& firstLine, const ReleaseSettings& release,
                                  bool force, bool again) {
  if (!firstLine) {
    if (force) return {VersionVerdict::kUpgrade, "no qel.vrs here; upgrading all the same (--force)"};
    return {VersionVerdict::kRefused,
            "no qel.vrs here: this is not a QEL 6.2 directory; run the installer in the product's "
            "directory, or give --force"};
  }
  if (*firstLine == release.plusLine) {
    if (again) return {VersionVerdict::kUpgrade, "qel.vrs names the plus edition; upgrading again (--again)"};
    return {VersionVerdict::kAlreadyUpgraded, "already upgraded: qel.vrs names the plus edition"};
  }
  if (*firstLine == release.installedLine) return {VersionVerdict::kUpgrade, "qel.vrs names QEL 6.2"};
  if (force) return {VersionVerdict::kUpgrade, "qel.vrs names another edition; upgrading all the same (--force)"};
  return {VersionVerdict::kRefused,
          "qel.vrs names neither QEL 6.2 nor the plus edition (\"" + *firstLine +
              "\"); nothing was written; give --force to upgrade all the same"};
}

}  // namespace qel
