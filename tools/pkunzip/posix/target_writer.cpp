#include "pkunzip/posix/target_writer.h"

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
#include <unistd.h>

#include "pkunzip/posix/entry_stream.h"
#include "pkunzip/posix/segmented_inflate.h"
#include "pkunzip/posix/target_directory.h"
#include "zip_segments/central_directory.h"

namespace qel::pkunzip {
namespace {

// Entry data reach the disk in writes of this size. The ZIP reader hands out
// blocks of odd sizes (mostly 65,516 bytes); written one by one, at offsets
// that fall inside pages, they cost the host more than the copy that gathers
// them (an entry of 1 GiB: 2.0 s against 1.87 s).
constexpr std::size_t kWriteBlockBytes = 256 * 1024;

std::string ArchiveReason(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "its data cannot be read";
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

// The directory of the entry before, kept open: the entries of a directory
// follow each other in most archives, so its levels are looked up once for
// all of them, its owner read once, and it is cleared of leftovers once.
class ParentDirectory {
 public:
  // The directory of these levels below root; -1 with problem set.
  int Open(int root, std::span<const std::string> levels, Problem& problem) {
    if (fd_.valid() && std::ranges::equal(levels, levels_)) return fd_.get();
    levels_.clear();
    fd_ = OpenDirectoryLevels(root, levels, problem);
    if (!fd_.valid()) return -1;
    levels_.assign(levels.begin(), levels.end());
    owner_ = NewOwnerIn(fd_.get());
    RemoveTemporariesOfGoneRuns(fd_.get());
    return fd_.get();
  }
  // What the new files of the open directory are given.
  const NewOwner& owner() const { return owner_; }

 private:
  UniqueFd fd_;
  std::vector<std::string> levels_;
  NewOwner owner_;
};

class PosixTargetWriter final : public TargetWriter {
 public:
  PosixTargetWriter(int root, int archive, const zipseg::ReadAt& read, bool overwrite)
      : root_(root), archive_(archive), read_(read), overwrite_(overwrite) {}

  std::optional<Problem> MakeDirectory(std::span<const std::string> levels) override {
    // Directories are made with the default permissions: an archive that
    // marks one read-only would otherwise keep its own files out of it.
    Problem problem;
    if (!OpenDirectoryLevels(root_, levels, problem).valid()) return problem;
    return std::nullopt;
  }

  std::optional<Problem> WriteFile(const zipseg::CentralEntry& entry, const EntryPlan& plan,
                                   std::uint64_t dataOffset) override {
    const std::span<const std::string> levels(plan.path.levels);
    Problem problem;
    const int directory = parent_.Open(root_, levels.first(levels.size() - 1), problem);
    if (directory < 0) return problem;
    const std::string& leaf = plan.path.levels.back();
    // With -o what stands in the way is found when the file is put in place;
    // without it, a file that is kept is not unpacked first.
    if (!overwrite_) {
      const Occupant occupant = FindOccupant(directory, leaf);
      if (occupant == Occupant::kDirectory) return Problem{"a directory of that name is in the way", kHintInTheWay};
      if (occupant == Occupant::kOther) return Problem{"a file of that name exists and was kept", kHintKept};
    }

    // Opened for every entry, so that the time comes from one place and a
    // header the reader refuses fails the entry before a file is made.
    EntryStream stream(read_, entry, dataOffset);
    std::string why;
    if (!stream.Open(why)) return Problem{why, kHintDamaged};
    PendingFile file = CreatePendingFile(directory, static_cast<mode_t>(plan.permissions), parent_.owner(), why);
    if (!file.file.valid()) return Problem{why, kHintDisk};
    if (std::optional<Problem> failed = WriteData(entry, dataOffset, archive_, stream, file)) return failed;

    archive_entry* header = stream.header();
    const struct timespec modified = {archive_entry_mtime(header), archive_entry_mtime_nsec(header)};
    if (!CommitPending(file, leaf, archive_entry_mtime_is_set(header) ? &modified : nullptr, overwrite_, why)) {
      const bool kept = why.find("exists") != std::string::npos;
      const bool inTheWay = why.find("in the way") != std::string::npos;
      return Problem{why, kept ? kHintKept : inTheWay ? kHintInTheWay : kHintDisk};
    }
    return std::nullopt;
  }

 private:
  int root_;
  int archive_;
  const zipseg::ReadAt& read_;
  bool overwrite_;
  ParentDirectory parent_;
};

}  // namespace

std::unique_ptr<TargetWriter> NewPosixTargetWriter(int root, int archive, const zipseg::ReadAt& read,
                                                   bool overwrite) {
  return std::make_unique<PosixTargetWriter>(root, archive, read, overwrite);
}

}  // namespace qel::pkunzip
