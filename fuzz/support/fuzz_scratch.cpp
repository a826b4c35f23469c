/*
 * Gives file-writing fuzz targets a private directory tree and stops the process when something
 * lands outside it. SetUpFileTarget comes first: it extends libFuzzer's arguments, caps file sizes
 * and builds the one tree. An InScratch object then makes the scratch directory current for as
 * long as it lives. CheckContained has to run within that span, because it also compares the
 * current directory with the scratch path.
 */
#include "support/fuzz_scratch.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qel::fuzz {
namespace fs = std::filesystem;
namespace {

fs::path BaseDirectory() {
  // A variable that is set but empty counts as unset.
  if (const char* chosen = std::getenv("QEL_FUZZ_TMP"); chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
  // Memory-backed when there is one: every input writes and removes files.
  std::error_code error;
  // With the error_code overload a missing /dev/shm gives false instead of an exception, and the
  // search falls through to the temp directory.
  if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

// The only entry of directory must be expected.
void CheckOnlyEntry(const fs::path& directory, const fs::path& expected) {
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename() != expected) {
      Fail("a file was written outside the scratch directory: " + entry.path().string());
    }
  }
}

}  // namespace

void Fail(std::string_view message) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::abort();
}

std::string Escaped(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    // Without the cast a signed char of 0x80 or more would widen to a negative int and print as
    // eight hex digits. Byte 0x82 becomes \x82.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      // Backslash, x, two digits and the terminating null.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

ScratchTree::ScratchTree() {
  std::string pattern = (BaseDirectory() / "qel-fuzz-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) Fail("cannot make a scratch directory under " + pattern);
  root_ = buffer.data();
  scratch_ = root_ / "a" / "b" / "scratch";
  start_ = fs::current_path();
  fs::create_directories(scratch_);
}

ScratchTree::~ScratchTree() {
  std::error_code ignored;
  // Leaves the tree before deleting it. Errors are dropped because a destructor must not throw.
  fs::current_path(start_, ignored);
  fs::remove_all(root_, ignored);
}

InScratch::InScratch(const ScratchTree& tree) : tree_(tree) { fs::current_path(tree_.scratch()); }

InScratch::~InScratch() { fs::current_path(tree_.startDirectory()); }

void ScratchTree::CheckContained() const {
  CheckOnlyEntry(root_, "a");
  CheckOnlyEntry(root_ / "a", "b");
  CheckOnlyEntry(root_ / "a" / "b", "scratch");
  if (fs::current_path() != scratch_)
    Fail("the current directory moved to " + fs::current_path().string());
  for (auto it = fs::recursive_directory_iterator(scratch_);
       it != fs::recursive_directory_iterator(); ++it) {
    // symlink_status looks at the link itself; status would follow it and report its target's
    // type.
    const fs::file_type type = it->symlink_status().type();
    if (type != fs::file_type::regular && type != fs::file_type::directory) {
      Fail("an entry that is neither a file nor a directory was made: " + it->path().string());
    }
  }
}

void ScratchTree::Clear() const {
  // Only the children go, so a process whose current directory is scratch_ can keep using it.
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch_))
    fs::remove_all(entry.path());
}

void WriteScratchFile(std::string_view name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out{std::string(name), std::ios::binary | std::ios::trunc};
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  // Tested after close, which flushes the buffer, so a write that fails only then is noticed too.
  if (!out) Fail("cannot write the input file " + std::string(name));
}

void CapFileSize(std::size_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) Fail("cannot cap the size of written files");
}

ScratchTree& SetUpFileTarget(int* argc, char*** argv, std::size_t fileSizeCap) {
  // Static, like the strings below, because libFuzzer uses these pointers after this function has
  // returned.
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static std::string prefix = "-artifact_prefix=" + fs::current_path().string() + "/";
  // A write over the cap must fail as a full disk does, as in a run of the
  // program, which ignores SIGXFSZ: libFuzzer would otherwise take the
  // signal for a crash.
  static std::string keepSignal = "-handle_xfsz=0";
  bool hasPrefix = false;
  for (const char* argument : arguments) {
    hasPrefix = hasPrefix || std::string_view(argument).starts_with("-artifact_prefix=");
  }
  // A prefix given on the command line wins.
  if (!hasPrefix) arguments.push_back(prefix.data());
  arguments.push_back(keepSignal.data());
  arguments.push_back(nullptr);  // argv ends in a null pointer
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
  CapFileSize(fileSizeCap);
  static ScratchTree tree;
  return tree;
}

}  // namespace qel::fuzz
