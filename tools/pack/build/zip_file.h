// The ZIP side of the step-up archive: the one entry the installer's
// extractor unpacks (segmented, see pack/writer/segmented_zip.h). Reading an
// installer's archive back is the proof's (pack/proof/step_up_proof.h),
// streaming through libarchive as any extractor would.
#pragma once

#include <filesystem>
#include <string>

namespace qel::pack {

// Writes a ZIP archive at zipPath holding one deflated entry entryName with
// the contents of dataFile, compressed on every core. Throws PackError.
void WriteSingleEntryZip(const std::filesystem::path& zipPath, const std::string& entryName,
                         const std::filesystem::path& dataFile);

}  // namespace qel::pack
