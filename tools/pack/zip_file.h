// The ZIP side of the step-up archive: writing the one entry the installer's
// extractor unpacks (segmented, see pack/lib/segmented_zip.h), and reading an
// entry back from bytes held in memory through libarchive, as any extractor
// would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qel::pack {

// Writes a ZIP archive at zipPath holding one deflated entry entryName with
// the contents of dataFile, compressed on every core. Throws PackError.
void WriteSingleEntryZip(const std::filesystem::path& zipPath, const std::string& entryName,
                         const std::filesystem::path& dataFile);

struct ZipContents {
  std::vector<std::string> entryNames;  // every entry, in archive order
  bool found = false;                   // the wanted entry is among them
  std::vector<std::uint8_t> data;       // its bytes, checked against its CRC
  std::string problem;                  // empty when the archive reads cleanly
};

// Reads the archive in zipBytes to its end, keeping the data of wantedEntry.
ZipContents ReadZipFromMemory(std::span<const std::uint8_t> zipBytes,
                              const std::string& wantedEntry);

}  // namespace qel::pack
