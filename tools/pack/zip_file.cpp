#include "zip_file.h"

#include <ctime>
#include <fstream>
#include <memory>

#include <archive.h>
#include <archive_entry.h>

#include "pack/lib/archive_time.h"
#include "pack/lib/record_writer.h"

namespace qel::pack {
namespace {

struct WriterDeleter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct EntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

std::string Reason(archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown error";
}

}  // namespace

void WriteSingleEntryZip(const std::filesystem::path& zipPath, const std::string& entryName,
                         const std::filesystem::path& dataFile) {
  std::ifstream in(dataFile, std::ios::binary);
  if (!in) throw PackError("\"" + dataFile.string() + "\" cannot be opened for the ZIP archive");
  std::error_code error;
  const auto size = std::filesystem::file_size(dataFile, error);
  if (error) throw PackError("\"" + dataFile.string() + "\" cannot be read: " + error.message());

  std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
  const auto fail = [&](const std::string& what) {
    throw PackError("the ZIP archive \"" + zipPath.string() + "\" cannot be " + what + ": " +
                    Reason(writer.get()) + "; check the free space of the temporary directory");
  };
  if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
      archive_write_set_options(writer.get(), "zip:compression=deflate") != ARCHIVE_OK) {
    fail("set up");
  }
  if (archive_write_open_filename(writer.get(), zipPath.c_str()) != ARCHIVE_OK) fail("created");

  std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), entryName.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
  archive_entry_set_mtime(entry.get(), ArchiveTime(), 0);
  if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) fail("written");

  std::vector<char> block(64 * 1024);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 &&
        archive_write_data(writer.get(), block.data(), got) != static_cast<la_ssize_t>(got)) {
      fail("written");
    }
  }
  if (in.bad()) throw PackError("\"" + dataFile.string() + "\" cannot be read to its end");
  if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK ||
      archive_write_close(writer.get()) != ARCHIVE_OK) {
    fail("completed");
  }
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
