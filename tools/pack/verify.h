// Proving a built installer: its payload must hold the extractor and the
// step-up file, the step-up file must decode with this build's keys into a
// ZIP archive, and that archive's container must hold the marker file the
// installer judges the upgrade by.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel::pack {

inline constexpr const char* kExtractorRecord = "pkunzip.exe";
inline constexpr const char* kStepUpRecord = "qel62pls.cod";
inline constexpr const char* kStepUpArchiveEntry = "qel62pls.cab";
inline constexpr const char* kMarkerRecord = "qel.mgm";

// What was found, one line each, when everything holds. Throws PackError
// naming the first thing that does not.
std::vector<std::string> VerifyInstaller(std::span<const std::uint8_t> installer);

}  // namespace qel::pack
