// The files of a directory tree as records: every regular file, named by its
// path below the directory with `\` between the levels, in byte order of
// those names, so the same tree always gives the same container; the marker
// qel.mgm comes last.
#pragma once

#include <filesystem>
#include <vector>

#include "pack/lib/record_writer.h"

namespace qel::pack {

// Throws PackError for anything that cannot become a record: a symbolic
// link, a special file, a name the record rules refuse.
std::vector<RecordFile> CollectRecordFiles(const std::filesystem::path& directory);

}  // namespace qel::pack
