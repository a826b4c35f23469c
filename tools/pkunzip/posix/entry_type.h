// What an entry is, from its central header: the type and permission bits a
// Unix tool records in the upper half of the external attributes, else the
// DOS attributes and the name's last character.
#pragma once

#include <string_view>

#include <sys/types.h>

#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

enum class EntryKind { kFile, kDirectory, kRefused };

struct EntryType {
  EntryKind kind = EntryKind::kFile;
  const char* refusal = nullptr;  // why a refused entry is never written
  mode_t permissions = 0644;
};

EntryType TypeOf(const zipseg::CentralEntry& entry, std::string_view name);

}  // namespace qel::pkunzip
