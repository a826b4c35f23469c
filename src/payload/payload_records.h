// Named records behind the executable (with an 8-byte trailer) and in record
// containers, written out as files.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// Record data pass through one buffer of this size, a block at a time.
inline constexpr int kCopyBlockBytes = 32000;

int OpenPayload(std::string_view exeName);  // a file number, positioned at the first record
int ExtractRecords(std::string_view sourceName, std::string_view targetDir);  // 0, -1 or -2
void ExtractPayload(std::string_view exeName, std::string_view targetDir);

// What stopped the last ExtractRecords or ExtractPayload, in words that name
// the file and what to do; empty when it wrote every record.
const std::string& LastExtractionFailure();

}  // namespace qel
