// What an entry is, from its central header: the type and permission bits a
// Unix tool records in the upper half of the external attributes, else the
// DOS attributes and the name's last character. The bits are the ZIP
// format's (the Unix ones as Unix numbers them), whatever the host.
#pragma once

#include <cstdint>
#include <string_view>

#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

enum class EntryKind { kFile, kDirectory, kRefused };

struct EntryType {
  EntryKind kind = EntryKind::kFile;
  const char* refusal = nullptr;  // why a refused entry is never written
  std::uint32_t permissions = 0644;  // the rwx bits for owner, group and others
};

EntryType TypeOf(const zipseg::CentralEntry& entry, std::string_view name);

}  // namespace qel::pkunzip
