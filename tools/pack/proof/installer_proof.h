// Proving a built installer, in three proofs: its payload must hold the
// extractor and the step-up file (payload_proof.h), its program and
// extractor must be this kit's (identity_proof.h), and the step-up file must
// decode with this build's keys into a ZIP archive whose container holds the
// marker file the installer judges the upgrade by (step_up_proof.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/kit_names.h"
#include "pack/progress.h"
#include "pack/proof/payload_layout.h"

namespace qel::pack {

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
  RecordInLayout extractor;        // the payload's record pkunzip.exe
};

// Proves the installer file, or throws PackError naming the first thing that
// does not hold. The file is streamed: only the record headers are read
// whole, the step-up file is decoded and unzipped piece by piece. Without
// checkIdentities the program and the extractor are taken as they are (the
// dry run finds out what they do).
VerifiedInstaller VerifyInstaller(const std::filesystem::path& installer, bool checkIdentities = true,
                                  VerifyProgress* progress = nullptr);

}  // namespace qel::pack
