// The time stamp the packer gives what it archives, so that the same inputs
// always give the same installer, byte for byte: SOURCE_DATE_EPOCH when it is
// set (the convention of reproducible builds), else a fixed date. The files'
// own times never enter an installer.
#pragma once

#include <ctime>

namespace qel::pack {

// 2000-01-01 00:00:00 UTC.
inline constexpr std::time_t kFixedArchiveTime = 946684800;

// Throws PackError when SOURCE_DATE_EPOCH is set but is not a whole number of
// seconds, or a time a ZIP archive cannot hold (before 1980, after 2107).
std::time_t ArchiveTime();

}  // namespace qel::pack
