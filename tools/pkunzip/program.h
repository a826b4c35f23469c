// The whole run of pkunzip, the same on both hosts: the command line, the
// target directory and the archive opened, the central directory found and
// read whole before anything is written, the entries unpacked, the summary
// and the exit status (exit_status.h). The host brings its file system
// through ExtractorHost.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pkunzip/advice.h"
#include "pkunzip/entry_plan.h"
#include "pkunzip/extraction.h"
#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

class ExtractorHost {
 public:
  virtual ~ExtractorHost() = default;

  // The libraries behind the extractor with their versions, for --version.
  virtual std::string LibraryVersions() const = 0;
  // The paragraph of the usage on what this host unpacks and refuses.
  virtual const char* UsageNotes() const = 0;
  virtual EntryRules Rules() const = 0;

  // The name as this host finds it (a DOS name matches whatever its case).
  virtual std::string FindName(const std::string& name) const = 0;
  // Opens the target directory, "" for the current one; the problem when it
  // cannot be (its why may be empty: the directory is not there).
  virtual std::optional<Problem> OpenTarget(const std::string& directory) = 0;
  // Opens the archive: its bytes through read and its size, or the problem,
  // whose why says what could not be done ("cannot be opened: ...").
  virtual std::optional<Problem> OpenArchive(const std::string& name, zipseg::ReadAt& read,
                                             std::uint64_t& bytes) = 0;
  // The writer into the target directory, for the open archive.
  virtual std::unique_ptr<TargetWriter> NewWriter(bool overwrite) = 0;
};

// arguments: those after the program's name. Returns the exit status.
int RunExtractor(std::span<const std::string> arguments, ExtractorHost& host, std::FILE* out, std::FILE* err);

}  // namespace qel::pkunzip
