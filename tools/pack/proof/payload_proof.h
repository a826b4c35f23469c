// The first proof of an installer: its records lie behind the program as
// the installer reads them, up to the trailer, and among them are the
// extractor, with data, and the step-up file.
#pragma once

#include <optional>

#include "pack/proof/installer_file.h"
#include "pack/proof/payload_layout.h"

namespace qel::pack {

struct PayloadProof {
  RecordLayout layout;                    // holds; its records are not kept
  RecordInLayout extractor;               // pkunzip.exe, with data
  std::optional<RecordInLayout> stepUp;   // qel62pls.cod; the step-up proof needs it
};

// Throws PackError naming where the layout breaks, or the extractor missing.
PayloadProof ProvePayload(const InstallerFile& installer);

// The record of that name, found as the installer finds its files: by DOS
// name, where case does not matter.
const RecordInLayout* FindRecord(const RecordLayout& layout, const std::string& name);

// What the refusals of the proof tell the vendor to do.
inline constexpr const char* kRebuild = "build the installer again with this packer";

}  // namespace qel::pack
