// The Windows extractor's writer. The target directory and every level below
// it that an entry goes through are held open while its entries are written:
// each level opened without following a reparse point (a junction or a
// link) and found to be a plain directory, and shared for reading and
// writing but not for deletion, so that no level can be renamed, removed or
// swapped for a link while files are made in it by their paths. The paths
// begin at the target's own final path, read from its handle. Each file is
// written under a temporary name beside its place and moved there whole once
// its length and CRC-32 are the central directory's (zlib_entry_data.h).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "pkunzip/extraction.h"
#include "pkunzip/win32/windows_io.h"
#include "pkunzip/zlib_entry_data.h"

namespace qel::pkunzip {

// The open file out as where an entry's data go, Windows' words for its faults.
EntryOutput FileOutput(HANDLE out);

// The target directory opened and held for the writer ("" for the current
// one), following a link that it is itself, as the user asked for it, and
// the final path of the directory reached. The handle is not valid when it
// is no directory that can be opened.
struct HeldTarget {
  Handle handle;
  std::wstring path;  // ending in a separator
};
HeldTarget HoldTarget(const std::string& directory);

// archive: the open archive; target: the held target directory, which the
// writer then holds.
std::unique_ptr<TargetWriter> NewWindowsTargetWriter(HANDLE archive, HeldTarget target, bool overwrite);

}  // namespace qel::pkunzip
