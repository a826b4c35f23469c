// A dry run of a built installer: the real program in a scratch QEL 6.2
// directory, on a pseudo-terminal of 80 x 25, answered as a user would (menu
// item 1, "y", a key at the end), and the directory checked afterwards.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pack/proof/installer_proof.h"

namespace qel::pack {

struct DryRunResult {
  std::vector<std::string> differences;  // empty when the upgrade came out as it must
  std::vector<std::string> steps;        // what the run went through, for the report
  bool timedOut = false;                 // the installer was stopped at the timeout
};

// Runs installer (a verified one, whose plus edition is plusFiles) and
// compares the scratch directory with what a good upgrade leaves. The
// scratch directory is removed in every outcome; a run that takes longer
// than timeoutSeconds is ended. Sandboxed, the installer runs confined
// (pack/dry_run/sandbox.h, pack/dry_run/room.h) and what it wrote outside
// the scratch directory is a difference; every text of the installer's
// making in the result is escaped for the terminal (pack/shown_name.h).
// installation: a QEL 6.2 directory whose files and folders the scratch
// directory starts with (its own qel.vrs kept), so that the run meets what
// a customer's directory holds; empty for a bare scratch QEL 6.2.
// Throws PackError when the run or its sandbox cannot start.
DryRunResult DryRunInstaller(const std::filesystem::path& installer,
                             std::span<const PlusFile> plusFiles, int timeoutSeconds,
                             bool sandboxed = true, const std::filesystem::path& installation = {});

}  // namespace qel::pack
