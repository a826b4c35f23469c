// Unpacking an archive entry by entry through its central directory, the
// same on both hosts: each entry is planned from its central header
// (entry_plan.h), its local header checked against it, and then handed to
// the host's writer. An entry that cannot be written whole is named with
// its cause and advice, and the extraction goes on with the next one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "pkunzip/advice.h"
#include "pkunzip/entry_plan.h"
#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

// Where the entries go: the host's file system below the target directory.
class TargetWriter {
 public:
  virtual ~TargetWriter() = default;
  // Makes (where missing) the directory of these levels and those above it.
  virtual std::optional<Problem> MakeDirectory(std::span<const std::string> levels) = 0;
  // Writes a file entry whose local header was checked and whose data begin
  // at dataOffset, under plan.path.
  virtual std::optional<Problem> WriteFile(const zipseg::CentralEntry& entry, const EntryPlan& plan,
                                           std::uint64_t dataOffset) = 0;
};

struct Reporter {
  std::FILE* progress;
  std::FILE* problems;

  void Refused(const std::string& entryName, const Problem& problem) const;
  void Written(const std::string& entryName) const;
};

struct ExtractSummary {
  int entries = 0;          // entries met in the archive
  int written = 0;          // files and directories written whole
  int notWritten = 0;       // refused, damaged, kept or failed entries
  std::string cutShort;     // why the central directory could not be read to its end
};

// read: the archive's bytes (local headers and the data a writer may read
// through it); place: its central directory, read whole once already.
ExtractSummary ExtractEntries(const zipseg::ReadAt& read, const zipseg::CentralDirectoryPlace& place,
                              const EntryRules& rules, TargetWriter& writer, const Reporter& report);

}  // namespace qel::pkunzip
