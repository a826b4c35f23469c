// An installer file opened for the proof: a regular file, read at offsets,
// whose every short read is an error that names the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/posix/unique_fd.h"

namespace qel::pack {

class InstallerFile {
 public:
  // Throws PackError when the file cannot be opened or is not a regular file.
  explicit InstallerFile(const std::filesystem::path& path);

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  std::int64_t size() const { return size_; }
  // Where the payload's trailer ends: the file's size, or for a signed
  // Windows installer the end in front of what signing appended.
  std::int64_t payloadEnd() const { return payloadEnd_; }

  // Reads out.size() bytes at `at`; throws PackError when they cannot be read.
  void ReadAt(std::int64_t at, std::span<std::uint8_t> out) const;

 private:
  std::filesystem::path path_;
  posix::UniqueFd fd_;
  std::int64_t size_ = 0;
  std::int64_t payloadEnd_ = 0;
};

}  // namespace qel::pack
