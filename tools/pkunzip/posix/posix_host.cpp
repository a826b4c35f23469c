/*
 * Ties the extractor's host interface to Linux: it opens the target directory and the archive,
 * keeps both descriptors, and lends them to the writer it makes. OpenTarget and OpenArchive fill
 * the members that NewWriter passes on, so both have to succeed before it is called. Failures come
 * back as a Problem with a hint, and the members are replaced only once an open has succeeded.
 */
#include "pkunzip/posix/posix_host.h"

#include <cerrno>
#include <cstring>

#include <archive.h>

#include "core/posix/unique_fd.h"
#include "pkunzip/posix/archive_window.h"
#include "pkunzip/posix/dos_path.h"
#include "pkunzip/posix/target_writer.h"
#include "pkunzip/posix/trusted_path.h"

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

class PosixHost final : public ExtractorHost {
 public:
  std::string LibraryVersions() const override { return archive_version_details(); }

  const char* UsageNotes() const override {
    return "Set-user-ID, set-group-ID and sticky bits and owners are never restored;\n"
           "run by the superuser in another user's directory, new files and\n"
           "directories are given that directory's owner.\n"
           "Methods: stored, deflate, bzip2, LZMA, xz, Zstandard and PPMd; entries of\n"
           "other methods and encrypted ones are refused.\n";
  }

  EntryRules Rules() const override { return EntryRules{.unpacksMethod = LibarchiveUnpacks, .windowsNames = false}; }

  std::string FindName(const std::string& name) const override { return MatchCaseOfExistingPath(name); }

  // An empty name means the current directory. The refusal is looked at before the error, so that
  // a link that was turned down is reported as such and not as a missing directory.
  std::optional<Problem> OpenTarget(const std::string& directory) override {
    TrustedOpen opened = OpenThroughTrustedLinks(directory.empty() ? "." : directory, Wanted::kDirectory);
    if (!opened.refusal.empty()) return Problem{opened.refusal, kHintOthersLink};
    // A directory that is missing, or a file where it should be.
    if (opened.error == ENOENT || opened.error == ENOTDIR) return Problem{"", kHintTargetMissing};
    if (!opened.fd.valid()) return Problem{std::strerror(opened.error), kHintTargetMissing};
    root_ = std::move(opened.fd);
    return std::nullopt;
  }

  // Here the reasons carry their own verb, "cannot be opened" or "cannot be read", unlike those of
  // OpenTarget.
  std::optional<Problem> OpenArchive(const std::string& name, zipseg::ReadAt& read, std::uint64_t& bytes) override {
    TrustedOpen opened = OpenThroughTrustedLinks(name, Wanted::kFile);
    if (!opened.refusal.empty()) return Problem{"cannot be opened: " + opened.refusal, kHintOthersLink};
    // EINVAL is taken as the sign that the name led to something other than a file, so it needs
    // its own text ahead of the general one.
    if (opened.error == EINVAL) return Problem{"cannot be read: it is not a file", kHintNotAnArchive};
    if (!opened.fd.valid()) return Problem{"cannot be opened: " + std::string(std::strerror(opened.error)), kHintArchiveName};
    archive_ = std::move(opened.fd);
    // The window is built on the descriptor now held in archive_, so that has to be stored first.
    window_ = std::make_unique<ArchiveWindow>(archive_.get());
    windowRead_ = window_->Reader();
    read = windowRead_;
    bytes = static_cast<std::uint64_t>(opened.info.st_size);
    return std::nullopt;
  }

  // The writer gets the archive twice: as a bare descriptor and as the window's reader. Ownership
  // of both descriptors stays here.
  std::unique_ptr<TargetWriter> NewWriter(bool overwrite) override {
    return NewPosixTargetWriter(root_.get(), archive_.get(), windowRead_, overwrite);
  }

 private:
  // Members are destroyed in reverse order, so the reader and the window go before the descriptor
  // they were built on.
  posix::UniqueFd root_;
  posix::UniqueFd archive_;
  std::unique_ptr<ArchiveWindow> window_;
  zipseg::ReadAt windowRead_;  // the archive through window_: not for other threads
};

}  // namespace

std::unique_ptr<ExtractorHost> NewPosixHost() { return std::make_unique<PosixHost>(); }

}  // namespace qel::pkunzip
