#include "cli.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/lib/record_writer.h"

namespace qel::pack {
namespace {

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

bool AsksForHelp(Arguments arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") return true;
  }
  return false;
}

std::vector<std::string> TakePositional(Arguments arguments, std::size_t count,
                                        std::string_view usage) {
  std::vector<std::string> positional;
  for (const std::string& argument : arguments) {
    if (argument.size() > 1 && argument[0] == '-') {
      throw UsageError("unknown option \"" + argument + "\"; usage: " + std::string(usage));
    }
    positional.push_back(argument);
  }
  if (positional.size() != count) {
    throw UsageError("expected " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") +
                     ", got " + std::to_string(positional.size()) +
                     "; usage: " + std::string(usage));
  }
  return positional;
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw PackError("\"" + path.string() + "\" is not a readable file; check the name");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("\"" + path.string() + "\" cannot be opened: " + std::strerror(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("\"" + path.string() + "\" cannot be read to its end");
  return bytes;
}

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path directory = path.parent_path().empty() ? "." : path.parent_path();
  std::string temporary = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    throw PackError("\"" + path.string() + "\" cannot be written: " + std::strerror(errno) +
                    "; check that its directory exists and is writable");
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  // mkstemp makes the file private; the result is an ordinary file.
  const bool complete = done == bytes.size() && fchmod(fd, 0666 & ~CurrentUmask()) == 0;
  const bool closed = close(fd) == 0;
  if (!complete || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    throw PackError("\"" + path.string() + "\" cannot be written: " + reason +
                    "; check the free space and the permissions of its directory");
  }
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "upgr62-pack-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw PackError(std::string("no temporary directory can be made: ") + std::strerror(errno) +
                    "; check TMPDIR and the free space");
  }
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qel::pack
