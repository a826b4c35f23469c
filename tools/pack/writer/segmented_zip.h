// Writing the step-up archive: a standard ZIP archive of one deflated entry,
// compressed on several cores in independent segments (see
// zip_segments/segment_table.h), so that the installer's extractor can
// inflate it on several cores as well. The same data always give the same
// archive, byte for byte: its date is fixed and nothing of the host (owner,
// times of the input) goes into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qel::pack {

struct SegmentedZipOptions {
  std::uint32_t segmentBytes = 1024 * 1024;
  // Compressing threads; 0 for one a core, at most kMostCompressingThreads.
  unsigned threads = 0;
  // Every thread holds a segment, its compressed form and a compressor
  // (about 2.3 MiB), so the thread count bounds the memory.
  static constexpr unsigned kMostCompressingThreads = 12;
};

// Writes the archive at zipPath with the one entry entryName holding the
// contents of dataFile, dated ArchiveDosDateTime(). Throws PackError.
void WriteSegmentedZip(const std::filesystem::path& zipPath, const std::string& entryName,
                       const std::filesystem::path& dataFile, const SegmentedZipOptions& options = {});

// The DOS date (high 16 bits) and time (low 16 bits) of the archive's entry:
// ArchiveTime() in UTC, held to the years 1980 to 2107 that the format can
// hold. Throws PackError as ArchiveTime does.
std::uint32_t ArchiveDosDateTime();

}  // namespace qel::pack
