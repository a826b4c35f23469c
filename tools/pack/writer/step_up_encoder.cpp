#include "pack/writer/step_up_encoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pack/writer/output_file.h"
#include "pack/writer/record_writer.h"
#include "core/posix/unique_fd.h"

namespace qel::pack {
namespace {

enum class Direction { kEncipher, kDecipher };

StepUpKeyTables TablesOf(const StepUpKeys& keys) { return MakeStepUpKeyTables(keys.subtract, keys.exclusiveOr); }

void Transform(std::span<std::uint8_t> bytes, const StepUpKeyTables& tables, Direction direction) {
  if (direction == Direction::kEncipher) {
    EncodeStepUpStream(bytes, tables);
  } else {
    DecodeStepUpStream(bytes, tables);
  }
}

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error,
                       const std::string& advice) {
  throw PackError(what + " '" + path.string() + "': " + std::strerror(error) + ". " + advice);
}

void TransformFile(const std::filesystem::path& input, const std::filesystem::path& output,
                   const StepUpKeys& keys, Direction direction) {
  const StepUpKeyTables tables = TablesOf(keys);
  const posix::UniqueFd source(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!source.valid()) Fail("cannot open", input, errno, "Check that the input file exists and is readable.");
  struct stat status {};
  if (::fstat(source.get(), &status) != 0) Fail("cannot read", input, errno, "Check that the input file is readable.");
  if (!S_ISREG(status.st_mode)) {
    throw PackError("cannot read '" + input.string() +
                          "': it is not a regular file. Name the file to be converted as the input.");
  }

  OutputFile destination(output);
  // Whole blocks per chunk, so that every chunk starts a block and the key
  // positions line up as they do in one pass.
  std::vector<std::uint8_t> chunk(kDecodeBlockBytes * 1536);
  std::size_t filled = 0;
  for (;;) {
    const ssize_t got = ::read(source.get(), chunk.data() + filled, chunk.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("cannot read", input, errno, "Check that the input file is readable.");
    filled += static_cast<std::size_t>(got);
    if (got > 0 && filled < chunk.size()) continue;  // a short read is not yet a chunk
    Transform(std::span(chunk.data(), filled), tables, direction);
    destination.Write(std::span(chunk.data(), filled));
    filled = 0;
    if (got == 0) break;
  }
  destination.Commit();
}

}  // namespace

void EncipherStepUp(std::span<std::uint8_t> bytes, const StepUpKeys& keys) {
  Transform(bytes, TablesOf(keys), Direction::kEncipher);
}

void DecipherStepUp(std::span<std::uint8_t> bytes, const StepUpKeys& keys) {
  Transform(bytes, TablesOf(keys), Direction::kDecipher);
}

void EncipherStepUpFile(const std::filesystem::path& input, const std::filesystem::path& output,
                        const StepUpKeys& keys) {
  TransformFile(input, output, keys, Direction::kEncipher);
}

void DecipherStepUpFile(const std::filesystem::path& input, const std::filesystem::path& output,
                        const StepUpKeys& keys) {
  TransformFile(input, output, keys, Direction::kDecipher);
}

}  // namespace qel::pack
