/*
 * Opens an installer once and settles its size and the end of its payload for the life of the
 * object. The constructor throws unless the path opens, can be examined and turns out to be a
 * regular file. ReadAt then serves reads at given offsets through that one descriptor, without
 * moving a file position that callers would share.
 */
#include "pack/proof/installer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/installer_extent.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"

namespace qel::pack {

// Opened without waiting, so that a FIFO put in the file's place never holds
// the packer up, and judged by what the descriptor is.
InstallerFile::InstallerFile(const std::filesystem::path& path)
    : path_(path), fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
  struct stat info {};
  if (!fd_.valid() || fstat(fd_.get(), &info) != 0) {
    throw PackError("cannot read " + QuotedName(path.string()) + " (" + std::strerror(errno) +
                    "): check its name and that it is readable");
  }
  if (!S_ISREG(info.st_mode)) {
    throw PackError(QuotedName(path.string()) + " is not a regular file; name the built installer");
  }
  size_ = static_cast<std::int64_t>(info.st_size);
  payloadEnd_ = static_cast<std::int64_t>(FindInstallerExtent(fd_.get(), static_cast<std::uint64_t>(size_)).contentEnd);
}

void InstallerFile::ReadAt(std::int64_t at, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = pread(fd_.get(), out.data() + done, out.size() - done,
                              static_cast<off_t>(at) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file reached before out was full. errno says nothing about
    // that case, so the message gives its own reason.
    if (got <= 0) {
      throw PackError("cannot read " + QuotedName(path_.string()) + " (" +
                      (got < 0 ? std::strerror(errno) : "it became shorter") +
                      "): check that nothing else writes it");
    }
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace qel::pack
