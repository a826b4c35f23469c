// What a build looks at before any work: the output against every input,
// the programs for a payload they already carry, and the whole plus tree,
// every problem of them all reported in one refusal.
#pragma once

#include <filesystem>
#include <vector>

#include "pack/build_installer.h"
#include "pack/lib/record_writer.h"

namespace qel::pack {

// The plus files, or PackError naming every problem with their count. A
// plus file that loses its execute bits on the customer's disk is a warning
// on standard error, or a problem when request.strict.
std::vector<RecordFile> CheckBuildInputs(const BuildRequest& request,
                                         const std::filesystem::path& program,
                                         const std::filesystem::path& extractor);

}  // namespace qel::pack
