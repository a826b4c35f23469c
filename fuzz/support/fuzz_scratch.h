// A scratch directory for fuzz targets that write files, set in a tree of its
// own (root/a/b/scratch) so that a file written outside it shows up in a
// directory that must hold nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qel::fuzz {

class ScratchTree {
 public:
  // Makes the tree under $QEL_FUZZ_TMP, else /dev/shm, else the temp
  // directory. The tree goes at exit.
  ScratchTree();
  ~ScratchTree();
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::filesystem::path& scratch() const { return scratch_; }
  const std::filesystem::path& startDirectory() const { return start_; }

  // Aborts with a message when anything lies beside the scratch directory on
  // the way up to the root, or when an entry below it is neither a regular
  // file nor a directory (a link could point out of it).
  void CheckContained() const;

  // Removes everything below the scratch directory, keeping the directory.
  void Clear() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path scratch_;
  std::filesystem::path start_;
};

// The scratch directory is the current directory while one input runs, and
// only then: libFuzzer reads inputs and writes corpus files by the paths it
// was given, relative to where it started.
class InScratch {
 public:
  explicit InScratch(const ScratchTree& tree);
  ~InScratch();
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  const ScratchTree& tree_;
};

// For LLVMFuzzerInitialize of a target that writes files: the file size cap,
// the scratch tree, and an artifact prefix naming the start directory when
// none is given (an input that fails is written while the scratch directory
// is current, which goes at exit).
ScratchTree& SetUpFileTarget(int* argc, char*** argv, std::size_t fileSizeCap);

// Writes bytes as a host file in the current directory; aborts on failure.
void WriteScratchFile(std::string_view name, const std::uint8_t* data, std::size_t size);

// Caps the size of any file the process writes, so that a record declaring
// gigabytes ends as a full disk instead of filling the real one. The signal
// that would end the process at the cap is ignored: the write fails instead.
// The cap holds for the process's own output too: send it to a pipe or a
// terminal, not into a file, on long runs.
void CapFileSize(std::size_t bytes);

// Prints the message and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(std::string_view message);

// Bytes from the input as they may stand in a message: outside printable
// ASCII as \xNN.
std::string Escaped(std::string_view bytes);

}  // namespace qel::fuzz
