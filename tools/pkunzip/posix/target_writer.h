// The Linux extractor's writer: every entry below the target directory's
// descriptor (target_directory.h), the data through libarchive's ZIP reader
// (entry_stream.h), or on several cores where the entry carries the packer's
// segment table (segmented_inflate.h).
#pragma once

#include <memory>

#include "pkunzip/extraction.h"
#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

// root: the target directory; archive: the open archive, whose bytes read
// gives too (a window of it: not for other threads).
std::unique_ptr<TargetWriter> NewPosixTargetWriter(int root, int archive, const zipseg::ReadAt& read,
                                                   bool overwrite);

}  // namespace qel::pkunzip
