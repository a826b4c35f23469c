// The upgrade's own steps rehearsed on a copy of the installer in a scratch
// directory of the system's temporary directory, which goes at the end: the
// payload written out, the step-up file decoded, the bundled extractor run,
// the container's records written and the marker looked for. What the
// rehearsal finds is what the upgrade would find, without one byte written
// in the product directory (--check, --list, --dry-run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "payload/upgrade_preflight.h"

namespace qel {

struct RehearsedFile {
  std::string name;  // as it lies below the product directory, `/` between parts
  std::uint64_t size = 0;
  std::string sha256;  // empty where the host has no SHA-256
};

struct Rehearsal {
  bool sound = false;
  std::string problem;                   // for !sound: what is wrong and what to do, a line or a few
  std::vector<RehearsedFile> plusFiles;  // in the order the container holds them
  std::int64_t peakNeedBytes = 0;        // the upgrade's peak need, as it measures it before its first write
  std::vector<PlannedRecord> records;    // the container's records, for the proofs in the product directory
};

// installerPath: the installer file, as the host names it.
Rehearsal RehearseUpgrade(const std::string& installerPath);

}  // namespace qel
