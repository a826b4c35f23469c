// The Windows extractor's writer: directories made level by level below the
// target, never through a reparse point (a junction or a link), and each
// file written under a temporary name beside its place and moved there whole
// once its length and CRC-32 are the central directory's (entry_data.h).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "pkunzip/extraction.h"
#include "pkunzip/zlib_entry_data.h"

namespace qel::pkunzip {

// The open file out as where an entry's data go, Windows' words for its faults.
EntryOutput FileOutput(HANDLE out);

// archive: the open archive; target: "" for the current directory, or a
// directory ending in a separator.
std::unique_ptr<TargetWriter> NewWindowsTargetWriter(HANDLE archive, std::wstring target, bool overwrite);

}  // namespace qel::pkunzip
