// The Windows extractor's host: the target directory and the archive opened
// through the Windows API, the entries written by the writer of
// target_writer.h, stored and deflated entries unpacked with zlib, and the
// names refused that Windows would change or take as devices.
#pragma once

#include <memory>

#include "pkunzip/program.h"

namespace qel::pkunzip {

std::unique_ptr<ExtractorHost> NewWindowsHost();

}  // namespace qel::pkunzip
