// The names and lengths of records, read without their data: the walk the
// checks before an upgrade take over the installer's payload and the
// container, stopping where the extraction itself would stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct RecordEntry {
  std::string name;            // the record's name (code page 437, leading `\` dropped)
  std::int64_t length = 0;     // the declared length of its data
  std::int64_t dataStart = 0;  // where its data begin in the source
};

// The records of the open file from its position on, to the end marker, the
// end of the file, or a record the extraction refuses (a name outside the
// product directory, a length outside the format). Raises the run-time error
// of a failing read.
std::vector<RecordEntry> WalkRecords(int file);

// The records of the installer's payload and of a record container; empty
// when the file cannot be opened or read.
std::vector<RecordEntry> PayloadRecords(std::string_view installerName);
std::vector<RecordEntry> ContainerRecords(std::string_view containerName);

}  // namespace qel
