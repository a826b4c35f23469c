#include "pkunzip/posix/posix_host.h"

#include <cerrno>
#include <cstring>

#include <archive.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/posix/unique_fd.h"
#include "pkunzip/posix/archive_window.h"
#include "pkunzip/posix/dos_path.h"
#include "pkunzip/posix/target_writer.h"

namespace qel::pkunzip {
namespace {

// The methods libarchive's ZIP reader unpacks: stored, deflate, bzip2, LZMA,
// Zstandard, xz and PPMd.
bool LibarchiveUnpacks(std::uint16_t method) {
  switch (method) {
    case 0: case 8: case 12: case 14: case 93: case 95: case 98: return true;
    default: return false;
  }
}

std::string SystemReason() { return std::strerror(errno); }

class PosixHost final : public ExtractorHost {
 public:
  std::string LibraryVersions() const override { return archive_version_details(); }

  const char* UsageNotes() const override {
    return "Set-user-ID, set-group-ID and sticky bits and owners are never restored.\n"
           "Methods: stored, deflate, bzip2, LZMA, xz, Zstandard and PPMd; entries of\n"
           "other methods and encrypted ones are refused.\n";
  }

  EntryRules Rules() const override { return EntryRules{.unpacksMethod = LibarchiveUnpacks, .windowsNames = false}; }

  std::string FindName(const std::string& name) const override { return MatchCaseOfExistingPath(name); }

  std::optional<Problem> OpenTarget(const std::string& directory) override {
    root_ = posix::UniqueFd(open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_.valid()) return Problem{"", kHintTargetMissing};
    return std::nullopt;
  }

  std::optional<Problem> OpenArchive(const std::string& name, zipseg::ReadAt& read, std::uint64_t& bytes) override {
    archive_ = posix::UniqueFd(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!archive_.valid()) return Problem{"cannot be opened: " + SystemReason(), kHintArchiveName};
    struct stat info {};
    if (fstat(archive_.get(), &info) != 0) return Problem{"cannot be read: " + SystemReason(), kHintArchiveName};
    if (!S_ISREG(info.st_mode)) return Problem{"cannot be read: it is not a file", kHintNotAnArchive};
    window_ = std::make_unique<ArchiveWindow>(archive_.get());
    windowRead_ = window_->Reader();
    read = windowRead_;
    bytes = static_cast<std::uint64_t>(info.st_size);
    return std::nullopt;
  }

  std::unique_ptr<TargetWriter> NewWriter(const zipseg::CentralDirectoryPlace&, bool overwrite) override {
    return NewPosixTargetWriter(root_.get(), archive_.get(), windowRead_, overwrite);
  }

 private:
  posix::UniqueFd root_;
  posix::UniqueFd archive_;
  std::unique_ptr<ArchiveWindow> window_;
  zipseg::ReadAt windowRead_;  // the archive through window_: not for other threads
};

}  // namespace

std::unique_ptr<ExtractorHost> NewPosixHost() { return std::make_unique<PosixHost>(); }

}  // namespace qel::pkunzip
