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

// One file of the plus edition inside an installer: its record name (code
// page 437), its length and its CRC-32.
struct PlusFile {
  std::string name;
  std::uint64_t length = 0;
  std::uint32_t crc32 = 0;
};

struct VerifiedInstaller {
  std::vector<std::string> proof;  // what was found, one line each
  std::vector<PlusFile> plusFiles; // the records of qel62pls.cab, in their order
};

// Proves the installer, or throws PackError naming the first thing that does
// not hold. Without checkIdentities the program and the extractor are taken
// as they are (the dry run finds out what they do).
VerifiedInstaller VerifyInstaller(std::span<const std::uint8_t> installer,
                                  bool checkIdentities = true);

}  // namespace qel::pack
