#include "zip_file.h"

#include <memory>

#include <archive.h>
#include <archive_entry.h>

#include "pack/lib/record_writer.h"
#include "pack/lib/segmented_zip.h"

namespace qel::pack {
namespace {

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

std::string Reason(archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown error";
}

}  // namespace

void WriteSingleEntryZip(const std::filesystem::path& zipPath, const std::string& entryName,
                         const std::filesystem::path& dataFile) {
  WriteSegmentedZip(zipPath, entryName, dataFile);
}

ZipContents ReadZipFromMemory(std::span<const std::uint8_t> zipBytes,
                              const std::string& wantedEntry) {
  ZipContents contents;
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_memory(reader.get(), zipBytes.data(), zipBytes.size()) != ARCHIVE_OK) {
    contents.problem = "it is not a ZIP archive (" + Reason(reader.get()) + ")";
    return contents;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      contents.problem = "its entry " + std::to_string(contents.entryNames.size() + 1) +
                         " cannot be read (" + Reason(reader.get()) + ")";
      return contents;
    }
    const char* name = archive_entry_pathname(entry);
    contents.entryNames.emplace_back(name != nullptr ? name : "");
    const bool wanted = contents.entryNames.back() == wantedEntry;
    std::vector<std::uint8_t> data;
    // Held whole, so room for all of it at once: growing it step by step
    // copies a large entry over and over (1 GiB: several seconds).
    if (wanted && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) <= zipBytes.size() * 1032ull + 1024) {
      data.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
    }
    // Every entry is read whole, so a CRC error anywhere is found.
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) {
        contents.problem = "its entry \"" + contents.entryNames.back() + "\" is damaged (" +
                           Reason(reader.get()) + ")";
        return contents;
      }
      if (!wanted) continue;
      const auto* bytes = static_cast<const std::uint8_t*>(block);
      if (static_cast<std::size_t>(offset) > data.size())
        data.resize(static_cast<std::size_t>(offset));
      data.insert(data.end(), bytes, bytes + size);
    }
    if (wanted) {
      contents.found = true;
      contents.data = std::move(data);
    }
  }
  return contents;
}

}  // namespace qel::pack
