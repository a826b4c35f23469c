/*
 * Implements the packer's output files on top of an atomic file: construction opens the temporary,
 * writes go to its descriptor, and the commit puts it under the final name. The lower layer
 * reports failures as error numbers, which become PackError messages naming the final path here.
 */
#include "pack/writer/output_file.h"

#include <cstring>
#include <string>

#include "pack/pack_error.h"
#include "core/posix/write_all.h"

namespace qel::pack {
namespace {

constexpr posix::TemporaryNaming kNaming{".upgr62-pack-", ".part"};

}  // namespace

// Takes the error number as an argument rather than reading errno, which later calls may have
// changed.
void ThrowWriteError(const std::filesystem::path& path, int error) {
  throw PackError("cannot write " + path.string() + " (" + std::strerror(error) +
                  "): check that the disk has room and the directory is writable");
}

OutputFile::OutputFile(const std::filesystem::path& path, mode_t mode) : path_(path) {
  if (const int error = file_.Open(AT_FDCWD, path.string(), kNaming, mode); error != 0) {
    throw PackError("cannot create " + path.string() + " (" + std::strerror(error) +
                    "): check that its directory exists and is writable");
  }
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (const int error = posix::WriteAll(file_.fd(), bytes); error != 0) ThrowWriteError(path_, error);
}

void OutputFile::Write(std::string_view bytes) {
  Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void OutputFile::Commit() {
  if (const int error = file_.Commit(path_.string()); error != 0) {
    throw PackError("cannot put " + path_.string() + " in place (" + std::strerror(error) +
                    "): check that it is not a directory and that its directory is writable");
  }
}

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // A throw from the write skips the commit, so the final name is not touched.
  OutputFile out(path);
  out.Write(bytes);
  out.Commit();
}

}  // namespace qel::pack
