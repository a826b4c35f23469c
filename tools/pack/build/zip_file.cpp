#include "pack/build/zip_file.h"

#include "pack/writer/segmented_zip.h"

namespace qel::pack {

void WriteSingleEntryZip(const std::filesystem::path& zipPath, const std::string& entryName,
                         const std::filesystem::path& dataFile) {
  WriteSegmentedZip(zipPath, entryName, dataFile);
}

}  // namespace qel::pack
