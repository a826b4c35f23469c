#include "pack/lib/step_up_encoder.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::pack {
namespace {

// The key codes for every position of a block. Computed here from the key
// texts rather than shared with the installer, so that the packer depends on
// nothing but the build settings.
struct KeyTables {
  std::array<std::uint8_t, kStepUpBlockBytes> subtract{};
  std::array<std::uint8_t, kStepUpBlockBytes> exclusiveOr{};
};

KeyTables MakeKeyTables(const StepUpKeys& keys) {
  if (keys.subtract.empty() || keys.exclusiveOr.empty()) {
    throw std::invalid_argument("a step-up key text is empty; both keys need at least one character");
  }
  KeyTables tables;
  for (std::size_t position = 0; position < kStepUpBlockBytes; ++position) {
    tables.subtract[position] = static_cast<std::uint8_t>(keys.subtract[position % keys.subtract.size()]);
    tables.exclusiveOr[position] =
        static_cast<std::uint8_t>(keys.exclusiveOr[position % keys.exclusiveOr.size()]);
  }
  return tables;
}

enum class Direction { kEncipher, kDecipher };

// bytes[0] must be the first byte of a block.
void Transform(std::span<std::uint8_t> bytes, const KeyTables& tables, Direction direction) {
  for (std::size_t blockStart = 0; blockStart < bytes.size(); blockStart += kStepUpBlockBytes) {
    const std::size_t count = std::min(kStepUpBlockBytes, bytes.size() - blockStart);
    std::uint8_t* block = bytes.data() + blockStart;
    // Unsigned 8-bit results wrap modulo 256 in both directions.
    if (direction == Direction::kEncipher) {
      for (std::size_t i = 0; i < count; ++i) {
        block[i] = static_cast<std::uint8_t>((block[i] ^ tables.exclusiveOr[i]) + tables.subtract[i]);
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        block[i] = static_cast<std::uint8_t>((block[i] - tables.subtract[i]) ^ tables.exclusiveOr[i]);
      }
    }
  }
}

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error,
                       const std::string& advice) {
  throw StepUpFileError(what + " '" + path.string() + "': " + std::strerror(error) + ". " + advice);
}

// A file descriptor that is closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  // Closes now and reports the failure of a close (the last chance to hear of
  // a failed delayed write).
  int Close() {
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result;
  }

 private:
  int descriptor_;
};

// The temporary output file beside its final name, removed unless committed.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::filesystem::path& output) : output_(output) {
    std::string pattern = output.string() + ".part-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
      Fail("cannot create a file beside", output, errno,
           "Check that the output directory exists and is writable.");
    }
    path_ = pattern;
    descriptor_ = descriptor;
    // mkstemp makes the file private; give it the usual permissions instead.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor_, static_cast<mode_t>(0666 & ~mask));
  }
  ~TemporaryOutput() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!committed_) ::unlink(path_.c_str());
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  void Write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t written = ::write(descriptor_, bytes, count);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        Fail("cannot write", path_, written < 0 ? errno : ENOSPC,
             "Free some disk space or choose another output directory, then try again.");
      }
      bytes += written;
      count -= static_cast<std::size_t>(written);
    }
  }

  void Commit() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) {
      Fail("cannot finish writing", path_, errno,
           "Free some disk space or choose another output directory, then try again.");
    }
    if (::rename(path_.c_str(), output_.c_str()) != 0) {
      Fail("cannot put the output in place as", output_, errno,
           "Check that the output name is not a directory and that its directory is writable.");
    }
    committed_ = true;
  }

 private:
  std::filesystem::path output_;
  std::filesystem::path path_;
  int descriptor_ = -1;
  bool committed_ = false;
};

void TransformFile(const std::filesystem::path& input, const std::filesystem::path& output,
                   const StepUpKeys& keys, Direction direction) {
  const KeyTables tables = MakeKeyTables(keys);
  Descriptor source(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) {
    Fail("cannot open", input, errno, "Check that the input file exists and is readable.");
  }
  struct stat status {};
  if (::fstat(source.get(), &status) != 0) {
    Fail("cannot read", input, errno, "Check that the input file is readable.");
  }
  if (!S_ISREG(status.st_mode)) {
    throw StepUpFileError("cannot read '" + input.string() +
                          "': it is not a regular file. Name the file to be converted as the input.");
  }

  TemporaryOutput destination(output);
  // Whole blocks per chunk, so that every chunk starts a block and the key
  // positions line up as they do in one pass.
  std::vector<std::uint8_t> chunk(kStepUpBlockBytes * 1536);
  std::size_t filled = 0;
  for (;;) {
    const ssize_t got = ::read(source.get(), chunk.data() + filled, chunk.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("cannot read", input, errno, "Check that the input file is readable.");
    filled += static_cast<std::size_t>(got);
    if (got > 0 && filled < chunk.size()) continue;  // a short read is not yet a chunk
    Transform(std::span(chunk.data(), filled), tables, direction);
    destination.Write(chunk.data(), filled);
    filled = 0;
    if (got == 0) break;
  }
  destination.Commit();
}

}  // namespace

void EncipherStepUp(std::span<std::uint8_t> bytes, const StepUpKeys& keys) {
  Transform(bytes, MakeKeyTables(keys), Direction::kEncipher);
}

void DecipherStepUp(std::span<std::uint8_t> bytes, const StepUpKeys& keys) {
  Transform(bytes, MakeKeyTables(keys), Direction::kDecipher);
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
