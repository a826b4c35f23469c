#include "pkunzip/posix/extract.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pkunzip/advice.h"
#include "pkunzip/posix/archive_window.h"
#include "pkunzip/central_name.h"
#include "pkunzip/entry_name.h"
#include "pkunzip/posix/entry_stream.h"
#include "pkunzip/posix/entry_type.h"
#include "core/posix/write_all.h"
#include "pkunzip/posix/segmented_inflate.h"
#include "pkunzip/posix/target_directory.h"
#include "zip_segments/central_directory.h"
#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {
namespace {

// Entry data reach the disk in writes of this size. The ZIP reader hands out
// blocks of odd sizes (mostly 65,516 bytes); written one by one, at offsets
// that fall inside pages, they cost the host more than the copy that gathers
// them (an entry of 1 GiB: 2.0 s against 1.87 s).
constexpr std::size_t kWriteBlockBytes = 256 * 1024;

struct Reporter {
  std::FILE* progress;
  std::FILE* problems;

  void Problem(const std::string& entryName, const std::string& why, const char* hint) const {
    std::fprintf(problems, "pkunzip: \"%s\" not extracted: %s; %s.\n",
                 PrintableName(entryName).c_str(), why.c_str(), hint);
  }
  void Problem(const std::string& entryName, const struct Problem& problem) const {
    Problem(entryName, problem.why, problem.hint);
  }
  void Written(const std::string& entryName) const {
    std::fprintf(progress, "  Extracting: %s\n", PrintableName(entryName).c_str());
  }
};

std::string ArchiveReason(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "its data cannot be read";
}

// The methods libarchive's ZIP reader unpacks: stored, deflate, bzip2, LZMA,
// Zstandard, xz and PPMd.
bool MethodIsSupported(std::uint16_t method) {
  switch (method) {
    case 0: case 8: case 12: case 14: case 93: case 95: case 98: return true;
    default: return false;
  }
}

std::string MethodName(std::uint16_t method) {
  const char* name = nullptr;
  switch (method) {
    case 1: name = "Shrink"; break;
    case 2: case 3: case 4: case 5: name = "Reduce"; break;
    case 6: name = "Implode"; break;
    case 9: name = "Deflate64"; break;
    case 10: name = "PKWARE DCL Implode"; break;
    case 18: name = "IBM TERSE"; break;
    case 19: name = "IBM LZ77"; break;
    case 96: name = "JPEG"; break;
    case 97: name = "WavPack"; break;
    default: break;
  }
  const std::string number = "method " + std::to_string(method);
  return name != nullptr ? std::string(name) + " (" + number + ")" : number;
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

// Copies the entry's data through libarchive into file.
std::optional<Problem> CopyData(const EntryStream& stream, PendingFile& file) {
  archive* reader = stream.reader();
  archive_entry* entry = stream.header();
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
    // A warning here is a CRC error or a size that does not match: the
    // data are not what was packed, so they are not used.
    if (status != ARCHIVE_OK) return Problem{ArchiveReason(reader), kHintDamaged};
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    if (!writes.Add(std::span<const std::uint8_t>(bytes, size), offset, why)) return Problem{why, kHintDisk};
    end = std::max<std::int64_t>(end, offset + static_cast<std::int64_t>(size));
  }
  if (!writes.Flush(why)) return Problem{why, kHintDisk};
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) != end)
    return Problem{"its data are cut short", kHintDamaged};
  return std::nullopt;
}

// Writes the entry's data into file: nothing for an empty entry, whatever
// its method; the segments on several cores where the entry carries a table
// that fits it; libarchive's reader otherwise, and also where the segments
// do not inflate as their table says.
std::optional<Problem> WriteData(const zipseg::CentralEntry& entry, std::uint64_t dataOffset, int archiveFd,
                                 const EntryStream& stream, PendingFile& file) {
  if (entry.uncompressedBytes == 0) {
    if (entry.crc != 0) return Problem{"its CRC is not that of an empty file", kHintDamaged};
    return std::nullopt;
  }
  // One segment gains nothing from several cores.
  if (std::optional<zipseg::SegmentTable> table = zipseg::SegmentTableOf(entry);
      table && table->compressedBytes.size() > 1) {
    const zipseg::SegmentedEntry segmented{entry.name, entry.crc, entry.compressedBytes, entry.uncompressedBytes,
                                           dataOffset, std::move(*table)};
    const zipseg::SegmentedOutcome outcome = InflateSegmentedEntry(archiveFd, segmented, file);
    if (outcome.written) return std::nullopt;
    if (!outcome.damaged) return Problem{outcome.why, kHintDisk};
    if (ftruncate(file.file.fd(), 0) != 0)
      return Problem{std::string("it cannot be written: ") + std::strerror(errno), kHintDisk};
  }
  return CopyData(stream, file);
}

struct EntryPlan {
  const zipseg::CentralEntry& entry;
  std::uint64_t dataOffset;
  const std::string& name;
  const EntryPath& path;
  mode_t permissions;
};

// The directory of the entry before, kept open: the entries of a directory
// follow each other in most archives, so its levels are looked up once for
// all of them, and it is cleared of leftovers once.
class ParentDirectory {
 public:
  // The directory of these levels below root; -1 with problem set.
  int Open(int root, std::span<const std::string> levels, Problem& problem) {
    if (fd_.valid() && std::ranges::equal(levels, levels_)) return fd_.get();
    levels_.clear();
    fd_ = OpenDirectoryLevels(root, levels, problem);
    if (!fd_.valid()) return -1;
    levels_.assign(levels.begin(), levels.end());
    RemoveTemporariesOfGoneRuns(fd_.get());
    return fd_.get();
  }

 private:
  UniqueFd fd_;
  std::vector<std::string> levels_;
};

std::optional<Problem> ExtractFile(const EntryPlan& plan, int root, ParentDirectory& parent, int archiveFd,
                                   const zipseg::ReadAt& read, bool overwrite) {
  const std::span<const std::string> levels(plan.path.levels);
  Problem problem;
  const int directory = parent.Open(root, levels.first(levels.size() - 1), problem);
  if (directory < 0) return problem;
  const std::string& leaf = plan.path.levels.back();
  // With -o what stands in the way is found when the file is put in place;
  // without it, a file that is kept is not unpacked first.
  if (!overwrite) {
    const Occupant occupant = FindOccupant(directory, leaf);
    if (occupant == Occupant::kDirectory) return Problem{"a directory of that name is in the way", kHintInTheWay};
    if (occupant == Occupant::kOther) return Problem{"a file of that name exists and was kept", kHintKept};
  }

  // Opened for every entry, so that the time comes from one place and a
  // header the reader refuses fails the entry before a file is made.
  EntryStream stream(read, plan.entry, plan.dataOffset);
  std::string why;
  if (!stream.Open(why)) return Problem{why, kHintDamaged};
  PendingFile file = CreatePendingFile(directory, plan.permissions, why);
  if (!file.file.valid()) return Problem{why, kHintDisk};
  if (std::optional<Problem> failed = WriteData(plan.entry, plan.dataOffset, archiveFd, stream, file)) return failed;

  archive_entry* header = stream.header();
  const struct timespec modified = {archive_entry_mtime(header), archive_entry_mtime_nsec(header)};
  if (!CommitPending(file, leaf, archive_entry_mtime_is_set(header) ? &modified : nullptr, overwrite, why)) {
    const bool kept = why.find("exists") != std::string::npos;
    const bool inTheWay = why.find("in the way") != std::string::npos;
    return Problem{why, kept ? kHintKept : inTheWay ? kHintInTheWay : kHintDisk};
  }
  return std::nullopt;
}

// The entry's name as it is shown and written; a name with `\` and no `/`
// was made on DOS, where `\` separates the levels.
std::string ShownName(std::string name) {
  if (name.find('/') == std::string::npos) std::ranges::replace(name, '\\', '/');
  return name;
}

class ArchiveExtraction {
 public:
  ArchiveExtraction(int root, int archiveFd, const zipseg::CentralDirectoryPlace& place, bool overwrite,
                    const Reporter& report)
      : root_(root),
        archiveFd_(archiveFd),
        window_(archiveFd),
        windowRead_(window_.Reader()),
        place_(place),
        overwrite_(overwrite),
        report_(report) {}
  ArchiveExtraction(const ArchiveExtraction&) = delete;
  ArchiveExtraction& operator=(const ArchiveExtraction&) = delete;

  // True when the entry was written whole.
  bool Extract(const zipseg::CentralEntry& entry) {
    std::string why;
    const std::optional<std::string> hostName = HostNameOf(entry, why);
    if (!hostName) return Refuse(entry.name, {why, kHintDamaged});
    const std::string name = ShownName(*hostName);
    const EntryType type = TypeOf(entry, name);
    if (type.kind == EntryKind::kRefused) return Refuse(name, {type.refusal, kHintUnsafe});
    const EntryPath path = SplitEntryName(name);
    if (!path.refusal.empty()) return Refuse(name, {path.refusal, kHintUnsafe});
    if (type.kind == EntryKind::kDirectory) {
      // Directories are made with the default permissions: an archive that
      // marks one read-only would otherwise keep its own files out of it.
      Problem problem;
      if (!OpenDirectoryLevels(root_, path.levels, problem).valid()) return Refuse(name, problem);
      return true;
    }
    if ((entry.flags & (zipseg::kEncryptedFlag | zipseg::kStrongEncryptionFlag)) != 0)
      return Refuse(name, {"it is encrypted", kHintEncrypted});
    if (!MethodIsSupported(entry.method))
      return Refuse(name, {"it is compressed with " + MethodName(entry.method), kHintMethod});
    const std::optional<std::uint64_t> dataOffset = zipseg::CheckLocalHeader(windowRead_, place_, entry, why);
    if (!dataOffset) return Refuse(name, {why, kHintDamaged});
    const EntryPlan plan{entry, *dataOffset, name, path, type.permissions};
    if (const std::optional<Problem> problem = ExtractFile(plan, root_, parent_, archiveFd_, windowRead_, overwrite_))
      return Refuse(name, *problem);
    report_.Written(name);
    return true;
  }

 private:
  bool Refuse(const std::string& name, const Problem& problem) const {
    report_.Problem(name, problem);
    return false;
  }

  int root_;
  ParentDirectory parent_;
  int archiveFd_;
  ArchiveWindow window_;  // the local headers and the data read through libarchive
  zipseg::ReadAt windowRead_;
  const zipseg::CentralDirectoryPlace& place_;
  bool overwrite_;
  const Reporter& report_;
};

zipseg::ReadAt FileReader(int fd) {
  return [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
    return posix::ReadAllAt(fd, into, static_cast<off_t>(offset));
  };
}

void ArchiveCannotBeRead(std::FILE* problems, const std::string& archive, const std::string& why,
                         const char* hint) {
  std::fprintf(problems, "pkunzip: the archive \"%s\" cannot be read: %s; %s.\n",
               PrintableName(archive).c_str(), why.c_str(), hint);
}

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
    summary.targetUnusable = true;
    return summary;
  }

  const UniqueFd archiveFile(open(options.archive.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!archiveFile.valid() || fstat(archiveFile.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool present = archiveFile.valid();
    std::fprintf(problems, "pkunzip: the archive \"%s\" cannot be %s: %s; %s.\n",
                 PrintableName(options.archive).c_str(), present ? "read" : "opened",
                 present ? "it is not a file" : std::strerror(errno), present ? "name a ZIP archive" : "check its name");
    summary.archiveUnreadable = true;
    return summary;
  }
  const zipseg::ReadAt read = FileReader(archiveFile.get());
  std::string why;
  const std::optional<zipseg::CentralDirectoryPlace> place =
      zipseg::LocateCentralDirectory(read, static_cast<std::uint64_t>(info.st_size), why);
  if (!place) {
    ArchiveCannotBeRead(problems, options.archive, why, "make sure it is a whole ZIP archive, or get a fresh copy of it");
    summary.archiveUnreadable = true;
    return summary;
  }
  // The whole directory is read once before anything is written: a damaged
  // one describes no entry reliably.
  {
    zipseg::CentralDirectoryReader check(read, *place);
    zipseg::CentralEntry entry;
    while (check.Next(entry)) {
    }
    if (!check.problem().empty()) {
      ArchiveCannotBeRead(problems, options.archive, "its central directory is damaged (" + check.problem() +
                          "), so nothing was unpacked", kHintDamaged);
      summary.archiveUnreadable = true;
      return summary;
    }
  }

  ArchiveExtraction extraction(root.get(), archiveFile.get(), *place, options.overwrite, report);
  zipseg::CentralDirectoryReader directory(read, *place);
  zipseg::CentralEntry entry;
  while (directory.Next(entry)) {
    ++summary.entries;
    if (extraction.Extract(entry)) {
      ++summary.written;
    } else {
      ++summary.notWritten;
    }
  }
  if (!directory.problem().empty()) {
    std::fprintf(problems, "pkunzip: the archive \"%s\" cannot be read beyond entry %d: %s; %s.\n",
                 PrintableName(options.archive).c_str(), summary.entries, directory.problem().c_str(),
                 kHintDamaged);
    summary.archiveUnreadable = true;
  }
  return summary;
}

}  // namespace qel::pkunzip
