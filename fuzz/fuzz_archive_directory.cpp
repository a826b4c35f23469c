// The central directory of a ZIP archive, read as the installer reads the
// step-up archive's before it writes anything: any bytes give entries or
// none, every name from inside the input, and no read outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/archive_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto archiveBytes = static_cast<std::int64_t>(size);
  const qel::ArchiveReader read = [data, archiveBytes](std::int64_t offset, std::size_t count) {
    // The reader is asked only for bytes of the archive.
    if (offset < 0 || offset > archiveBytes || count > static_cast<std::size_t>(archiveBytes - offset)) std::abort();
    return std::vector<std::uint8_t>(data + offset, data + offset + static_cast<std::ptrdiff_t>(count));
  };
  if (const auto entries = qel::ReadArchiveEntries(archiveBytes, read)) {
    for (const qel::ArchiveEntry& entry : *entries) {
      if (entry.name.size() > size || entry.bytes < 0) std::abort();
    }
  }
  return 0;
}
