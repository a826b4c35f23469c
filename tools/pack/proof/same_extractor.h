// The extractor inside an installer compared with the kit's own: the
// installer puts its record pkunzip.exe on the customer's disk and runs it,
// so that record must be the kit's extractor byte for byte, as the program
// in front of the payload must be the kit's program.
#pragma once

#include <filesystem>
#include <string>

#include "pack/proof/payload_layout.h"

namespace qel::pack {

// The proof's line, or PackError when the data of `record` (the installer's
// pkunzip.exe) are not the file `extractor`.
std::string ProveSameExtractor(const std::filesystem::path& installer, const RecordInLayout& record,
                               const std::filesystem::path& extractor);

}  // namespace qel::pack
