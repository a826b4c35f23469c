// The third proof of an installer: its step-up file decodes with this
// build's keys into a sound ZIP archive (read to its end, every CRC
// checked), whose segments inflate as the extractor inflates them, and whose
// container qel62pls.cab holds qel.mgm and only names the installer can keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/progress.h"
#include "pack/proof/installer_file.h"
#include "pack/proof/payload_layout.h"
#include "pack/proof/segment_check.h"

namespace qel::pack {

struct StepUpProof {
  RecordInLayout record;           // qel62pls.cod in the payload
  std::size_t zipEntries = 0;      // of the decoded archive
  SegmentCheck segments;           // how the extractor reads its entries
  RecordLayout container;          // qel62pls.cab's records; holds
  std::vector<std::uint32_t> crcs; // one CRC-32 a record of the container
};

// stepUp is the payload's record qel62pls.cod, nothing when it has none.
// Throws PackError naming the first thing that does not hold.
StepUpProof ProveStepUp(const InstallerFile& installer, const std::optional<RecordInLayout>& stepUp,
                        VerifyProgress* progress);

}  // namespace qel::pack
