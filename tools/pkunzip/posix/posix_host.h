// The Linux extractor's host: names found whatever their case (dos_path.h),
// the target directory and the archive opened as descriptors, the entries
// written by the writer of target_writer.h, every method libarchive's ZIP
// reader unpacks.
#pragma once

#include <memory>

#include "pkunzip/program.h"

namespace qel::pkunzip {

std::unique_ptr<ExtractorHost> NewPosixHost();

}  // namespace qel::pkunzip
