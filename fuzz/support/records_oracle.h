// What a successful extraction must have written, worked out from the source
// bytes by the record layout alone: each record's name, where its data start
// in the source and how many bytes it declares (past the end of the source
// they are 0 bytes).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel::fuzz {

struct ExpectedRecord {
  std::string name;  // leading `\` and trailing blanks removed
  std::int64_t dataStart = 0;
  std::int64_t length = 0;
};

// The records from `start` up to the end of the source or an end marker.
std::vector<ExpectedRecord> ExpectedRecords(std::span<const std::uint8_t> source,
                                            std::int64_t start);

// Reads back, through the DOS file services of the current machine, every
// record whose file no other record can have touched (a name in the target
// directory itself, no other record of the same name but for case, not the
// null device), and aborts when its content is not the record's data.
void CheckWrittenRecords(std::span<const std::uint8_t> source,
                         const std::vector<ExpectedRecord>& records);

}  // namespace qel::fuzz
