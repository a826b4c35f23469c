#include "extract.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "entry_name.h"
#include "target_directory.h"

namespace qel::pkunzip {
namespace {

// A larger read block is slower: the compressed input then no longer stays
// in the processor's cache while it is inflated.
constexpr std::size_t kReadBlockBytes = 64 * 1024;

// Entry data reach the disk in writes of this size. The ZIP reader hands out
// blocks of odd sizes (mostly 65,516 bytes); written one by one, at offsets
// that fall inside pages, they cost the host more than the copy that gathers
// them (an entry of 1 GiB: 2.0 s against 1.87 s).
constexpr std::size_t kWriteBlockBytes = 256 * 1024;

// What the user should do about each kind of problem.
constexpr const char* kHintDamaged = "the archive is damaged: get a fresh copy of it";
constexpr const char* kHintUnsafe = "the archive may be hostile: do not use it";
constexpr const char* kHintKept = "run with -o to replace it";
constexpr const char* kHintDisk =
    "check the free space and the permissions of the target directory";

struct EntryOutcome {
  bool written = false;
  bool stopsArchive = false;  // the archive cannot be read beyond this entry
};

struct Reporter {
  std::FILE* progress;
  std::FILE* problems;

  void Problem(const std::string& entryName, const std::string& why, const char* hint) const {
    std::fprintf(problems, "pkunzip: \"%s\" not extracted: %s; %s.\n",
                 PrintableName(entryName).c_str(), why.c_str(), hint);
  }
  void Written(const std::string& entryName) const {
    std::fprintf(progress, "  Extracting: %s\n", PrintableName(entryName).c_str());
  }
};

std::string ArchiveReason(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "the archive cannot be read";
}

// The kinds of entry that are never written: they could point anywhere.
const char* RefusedKind(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return "it is a hard link";
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return nullptr;
    case AE_IFLNK:
      return "it is a symbolic link";
    case AE_IFCHR:
    case AE_IFBLK:
      return "it is a device";
    case AE_IFIFO:
      return "it is a FIFO";
    case AE_IFSOCK:
      return "it is a socket";
    default:
      return "it is of an unknown kind";
  }
}

// Gathers the data blocks of one entry into write blocks, so that every write
// of an entry without holes but its last is a whole block at a multiple of
// the block size; a block that does not follow the one before (a hole) sends
// what was gathered first.
class GatheredWrites {
 public:
  GatheredWrites(PendingFile& file, std::int64_t expectedBytes)
      : file_(file),
        buffer_(static_cast<std::size_t>(
            std::clamp<std::int64_t>(expectedBytes, 1, static_cast<std::int64_t>(kWriteBlockBytes)))) {}

  bool Add(std::span<const std::uint8_t> bytes, std::int64_t offset, std::string& why) {
    if (filled_ > 0 && start_ + static_cast<std::int64_t>(filled_) != offset && !Flush(why)) return false;
    while (!bytes.empty()) {
      if (filled_ == 0) start_ = offset;
      const std::size_t take = std::min(bytes.size(), buffer_.size() - filled_);
      std::memcpy(buffer_.data() + filled_, bytes.data(), take);
      filled_ += take;
      offset += static_cast<std::int64_t>(take);
      bytes = bytes.subspan(take);
      if (filled_ == buffer_.size() && !Flush(why)) return false;
    }
    return true;
  }

  bool Flush(std::string& why) {
    const std::size_t count = std::exchange(filled_, 0);
    return count == 0 || WritePending(file_, std::span<const std::uint8_t>(buffer_.data(), count), start_, why);
  }

 private:
  PendingFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t filled_ = 0;
  std::int64_t start_ = 0;  // offset of buffer_[0] in the file
};

// Copies the entry's data into file; on failure why says what went wrong.
EntryOutcome CopyData(archive* reader, archive_entry* entry, PendingFile& file,
                      const std::string& name, const Reporter& report) {
  std::int64_t end = 0;
  GatheredWrites writes(file, archive_entry_size_is_set(entry) ? archive_entry_size(entry)
                                                               : static_cast<std::int64_t>(kWriteBlockBytes));
  std::string why;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      // A warning here is a CRC error or a size that does not match: the
      // data are not what was packed, so they are not used.
      report.Problem(name, ArchiveReason(reader), kHintDamaged);
      return EntryOutcome{false, status == ARCHIVE_FATAL};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    if (!writes.Add(std::span<const std::uint8_t>(bytes, size), offset, why)) {
      report.Problem(name, why, kHintDisk);
      return {};
    }
    end = std::max<std::int64_t>(end, offset + static_cast<std::int64_t>(size));
  }
  if (!writes.Flush(why)) {
    report.Problem(name, why, kHintDisk);
    return {};
  }
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) != end) {
    report.Problem(name, "its data are cut short", kHintDamaged);
    return {};
  }
  return EntryOutcome{true, false};
}

EntryOutcome ExtractFile(archive* reader, archive_entry* entry, int root, const EntryPath& path,
                         const std::string& name, bool overwrite, const Reporter& report) {
  const std::span<const std::string> levels(path.levels);
  std::string why;
  const UniqueFd directory = OpenDirectoryLevels(root, levels.first(levels.size() - 1), why);
  if (!directory.valid()) {
    report.Problem(name, why, path.levels.size() > 1 ? kHintUnsafe : kHintDisk);
    return {};
  }
  const std::string& leaf = path.levels.back();
  const Occupant occupant = FindOccupant(directory.get(), leaf);
  if (occupant == Occupant::kDirectory) {
    report.Problem(name, "a directory of that name is in the way", kHintDisk);
    return {};
  }
  if (occupant == Occupant::kOther && !overwrite) {
    report.Problem(name, "a file of that name exists and was kept", kHintKept);
    return {};
  }

  PendingFile file = CreatePendingFile(directory.get(), why);
  if (!file.file.valid()) {
    report.Problem(name, why, kHintDisk);
    return {};
  }
  EntryOutcome outcome = CopyData(reader, entry, file, name, report);
  if (outcome.written) {
    const struct timespec modified = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    const mode_t permissions = archive_entry_perm(entry) != 0 ? archive_entry_perm(entry) : 0644;
    if (!CommitPending(file, leaf, permissions,
                       archive_entry_mtime_is_set(entry) ? &modified : nullptr, overwrite, why)) {
      report.Problem(name, why, why.find("exists") != std::string::npos ? kHintKept : kHintDisk);
      outcome.written = false;
    }
  }
  return outcome;
}

EntryOutcome ExtractEntry(archive* reader, archive_entry* entry, int root, bool overwrite,
                          const Reporter& report) {
  const char* rawName = archive_entry_pathname(entry);
  const std::string name = rawName != nullptr ? rawName : "";
  if (const char* kind = RefusedKind(entry)) {
    report.Problem(name, kind, kHintUnsafe);
    return {};
  }
  const EntryPath path = SplitEntryName(name);
  if (!path.refusal.empty()) {
    report.Problem(name, path.refusal, kHintUnsafe);
    return {};
  }
  if (archive_entry_filetype(entry) == AE_IFDIR) {
    // Directories are made with the default permissions: an archive that
    // marks one read-only would otherwise keep its own files out of it.
    std::string why;
    if (!OpenDirectoryLevels(root, path.levels, why).valid()) {
      report.Problem(name, why, path.levels.size() > 1 ? kHintUnsafe : kHintDisk);
      return {};
    }
    return EntryOutcome{true, false};
  }
  EntryOutcome outcome = ExtractFile(reader, entry, root, path, name, overwrite, report);
  if (outcome.written) report.Written(name);
  return outcome;
}

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

}  // namespace

ExtractSummary ExtractArchive(const ExtractOptions& options, std::FILE* progress,
                              std::FILE* problems) {
  const Reporter report{progress, problems};
  ExtractSummary summary;

  const UniqueFd root(open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) {
    std::fprintf(problems,
                 "pkunzip: the target directory \"%s\" cannot be opened; make sure it exists.\n",
                 PrintableName(options.directory).c_str());
    summary.archiveUnreadable = true;
    return summary;
  }

  // Only the ZIP format: the readers of other formats would bring libraries
  // this program does not need.
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  archive_read_support_format_zip(reader.get());
  archive_read_support_filter_none(reader.get());
  if (archive_read_open_filename(reader.get(), options.archive.c_str(), kReadBlockBytes) !=
      ARCHIVE_OK) {
    struct stat info {};
    const bool present = stat(options.archive.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    std::fprintf(problems, "pkunzip: the archive \"%s\" cannot be %s: %s; %s.\n",
                 PrintableName(options.archive).c_str(), present ? "read" : "opened",
                 ArchiveReason(reader.get()).c_str(),
                 present ? "make sure it is a whole ZIP archive" : "check its name");
    summary.archiveUnreadable = true;
    return summary;
  }

  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status == ARCHIVE_FATAL || entry == nullptr) {
      const std::string archiveName = PrintableName(options.archive);
      if (summary.entries == 0) {
        std::fprintf(problems,
                     "pkunzip: the archive \"%s\" cannot be read: %s; make sure it is a whole ZIP "
                     "archive.\n",
                     archiveName.c_str(), ArchiveReason(reader.get()).c_str());
      } else {
        std::fprintf(problems,
                     "pkunzip: the archive \"%s\" cannot be read beyond entry %d: %s; %s.\n",
                     archiveName.c_str(), summary.entries, ArchiveReason(reader.get()).c_str(),
                     kHintDamaged);
      }
      summary.archiveUnreadable = true;
      break;
    }
    ++summary.entries;
    if (status != ARCHIVE_OK) {
      // A header that reads with a warning (a name that cannot be converted,
      // a damaged extra field) does not describe its file reliably.
      const char* rawName = archive_entry_pathname(entry);
      report.Problem(rawName != nullptr ? rawName : "", ArchiveReason(reader.get()), kHintDamaged);
      ++summary.notWritten;
      continue;
    }
    const EntryOutcome outcome =
        ExtractEntry(reader.get(), entry, root.get(), options.overwrite, report);
    if (outcome.written) {
      ++summary.written;
    } else {
      ++summary.notWritten;
    }
    if (outcome.stopsArchive) {
      std::fprintf(problems, "pkunzip: the archive \"%s\" cannot be read beyond entry %d; %s.\n",
                   PrintableName(options.archive).c_str(), summary.entries, kHintDamaged);
      summary.archiveUnreadable = true;
      break;
    }
  }
  return summary;
}

}  // namespace qel::pkunzip
