// What is decided about an entry from its central header alone, before its
// local header is read or anything is written: the name it is shown and
// written under, the levels below the target directory, what kind of entry
// it is, and whether this extractor may and can unpack it. The same rules on
// both hosts; a host adds the methods it unpacks and, on Windows, the names
// Windows would change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkunzip/advice.h"
#include "pkunzip/entry_name.h"
#include "pkunzip/entry_type.h"
#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

struct EntryRules {
  bool (*unpacksMethod)(std::uint16_t method) = nullptr;
  bool windowsNames = false;  // refuse the names Windows would change or take as devices
};

struct EntryPlan {
  std::string name;  // UTF-8, `/` between levels, as shown and written
  EntryKind kind = EntryKind::kFile;
  EntryPath path;
  std::uint32_t permissions = 0644;  // of a file
  std::optional<Problem> refusal;    // why it is not written; the rest then need not be set
  // A directory entry of the target directory itself ("./"): there already,
  // so nothing is made for it, as unzip makes nothing.
  bool targetItself = false;
};

EntryPlan PlanEntry(const zipseg::CentralEntry& entry, const EntryRules& rules);

// "Deflate64 (method 9)", "method 77": a method as a refusal names it.
std::string MethodName(std::uint16_t method);

}  // namespace qel::pkunzip
