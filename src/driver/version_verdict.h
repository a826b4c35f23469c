// Whether an unattended upgrade (or its dry run) goes ahead in a product
// directory, judged by the first line of its qel.vrs before anything is
// written. A run on screens asks no such question: its user sees the line.
#pragma once

#include <optional>
#include <string>

#include "core/release_block.h"

namespace qel {

enum class VersionVerdict : unsigned char {
  kUpgrade,          // QEL 6.2 (or --force, or --again on the plus edition)
  kAlreadyUpgraded,  // the plus edition: nothing to do
  kRefused,          // nothing is written; why says what to do
};

struct VersionJudgement {
  VersionVerdict verdict = VersionVerdict::kRefused;
  std::string why;  // one line, for every verdict
};

// firstLine: qel.vrs's first line; nothing where there is no qel.vrs.
VersionJudgement JudgeVersionFile(const std::optional<std::string>& firstLine, const ReleaseSettings& release,
                                  bool force, bool again);

}  // namespace qel
