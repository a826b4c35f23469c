// The packer's outputs: each written under a temporary name beside its final
// one and put in place only when complete, so that a failed run leaves no
// half-written file and does not touch an older one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/posix/atomic_file.h"

namespace qel::pack {

class OutputFile {
 public:
  // Throws PackError when the temporary cannot be made. The permissions are
  // mode less the umask.
  explicit OutputFile(const std::filesystem::path& path, mode_t mode = 0666);

  int fd() const { return file_.fd(); }
  const std::filesystem::path& path() const { return path_; }
  // Where the bytes are while the file is being written.
  std::filesystem::path temporaryPath() const { return file_.temporaryPath(); }

  // Throws PackError, naming the output, when the disk refuses the bytes.
  void Write(std::span<const std::uint8_t> bytes);
  void Write(std::string_view bytes);

  // Puts the file in place; throws PackError (and removes the temporary) on failure.
  void Commit();

 private:
  std::filesystem::path path_;
  posix::AtomicFile file_;
};

// Writes bytes to path under a temporary name beside it and renames it into
// place when complete, so a failure leaves no partial file behind.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The write error of an output, in the words the packer uses.
[[noreturn]] void ThrowWriteError(const std::filesystem::path& path, int error);

}  // namespace qel::pack
