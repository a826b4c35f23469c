#include "pack/proof/checksum_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include <nettle/sha2.h>

#include "core/posix/unique_fd.h"
#include "pack/cli.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"
#include "pack/writer/output_file.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDigits = 2 * SHA256_DIGEST_SIZE;

// A checksum file holds one line of about a hundred bytes; what is larger is
// not read at all, so that a link to a device or a huge file costs nothing.
constexpr std::size_t kLargestChecksumFile = 4096;

struct ChecksumFileText {
  bool found = false;    // something of that name lies beside the installer
  std::string text;      // its bytes, at most kLargestChecksumFile
  std::string problem;   // why it was not read
};

// The checksum file when it is a regular file (or a link to one) of at most
// kLargestChecksumFile bytes. A FIFO, a device or a socket is never opened
// for what it would do; the descriptor opened is judged again, in case the
// name changed in between.
ChecksumFileText ReadChecksumFile(const fs::path& path) {
  ChecksumFileText read;
  const std::string shown = QuotedName(path.string());
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return read;
    read.found = true;
    read.problem = shown + " cannot be read (" + std::strerror(errno) + ")";
    return read;
  }
  read.found = true;
  if (stat(path.c_str(), &info) != 0) {
    read.problem = shown + " is a symbolic link to nothing that can be read (" + std::strerror(errno) + ")";
    return read;
  }
  const auto refuse = [&](const struct stat& what) {
    if (!S_ISREG(what.st_mode)) {
      read.problem = shown + " is " + KindOfFile(what.st_mode) + ", not a regular file, so it was not read";
    } else if (static_cast<std::uint64_t>(what.st_size) > kLargestChecksumFile) {
      read.problem = shown + " is " + std::to_string(what.st_size) +
                     " bytes long, more than the 4 KiB a checksum file of one installer holds, so it was not read";
    }
    return !read.problem.empty();
  };
  if (refuse(info)) return read;
  const posix::UniqueFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.valid() || fstat(in.get(), &info) != 0) {
    read.problem = shown + " cannot be read (" + std::strerror(errno) + ")";
    return read;
  }
  if (refuse(info)) return read;
  char bytes[kLargestChecksumFile + 1];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(in.get(), bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.problem = shown + " cannot be read (" + std::strerror(errno) + ")";
      return read;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kLargestChecksumFile) {
    read.problem = shown + " grew beyond the 4 KiB a checksum file of one installer holds while it was read";
    return read;
  }
  read.text.assign(bytes, got);
  return read;
}

// Two names of one message that differ: as names are shown, unless they
// would look the same there (a character beyond ASCII that looks like
// another); then every byte beyond printable ASCII as \xNN.
std::pair<std::string, std::string> DistinctlyShown(const std::string& a, const std::string& b) {
  const auto ascii = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  };
  if (ascii(a) && ascii(b)) return {QuotedName(a), QuotedName(b)};
  return {"\"" + ShownName(a, BeyondAscii::kEscaped) + "\"", "\"" + ShownName(b, BeyondAscii::kEscaped) + "\""};
}

}  // namespace

fs::path ChecksumFilePath(const fs::path& installer) {
  fs::path path = installer;
  path += ".sha256";
  return path;
}

std::string Sha256OfFile(const fs::path& file) {
  const posix::UniqueFd in(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.valid()) {
    throw PackError("cannot read " + QuotedName(file.string()) + " for its SHA-256 (" + std::strerror(errno) +
                    "): check that it is readable");
  }
  sha256_ctx context;
  sha256_init(&context);
  std::vector<std::uint8_t> block(1 << 20);
  for (;;) {
    const ssize_t got = read(in.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw PackError("cannot read " + QuotedName(file.string()) + " for its SHA-256 (" +
                      std::strerror(errno) + "): check that it is readable");
    }
    if (got == 0) break;
    sha256_update(&context, static_cast<std::size_t>(got), block.data());
  }
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

std::string WriteChecksumFile(const fs::path& installer) {
  const std::string sha256 = Sha256OfFile(installer);
  const std::string line = sha256 + "  " + installer.filename().string() + "\n";
  WriteFileAtomically(ChecksumFilePath(installer),
                      std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  return sha256;
}

std::optional<ChecksumCheck> CheckChecksumFile(const fs::path& installer) {
  const fs::path path = ChecksumFilePath(installer);
  const std::string name = installer.filename().string();
  const std::string rewrite = "write it again with \"sha256sum " + ShownName(name) + " > " +
                              ShownName(path.filename().string()) + "\" in the installer's folder, or build again";
  const ChecksumFileText read = ReadChecksumFile(path);
  if (!read.found) return std::nullopt;
  if (!read.problem.empty()) return ChecksumCheck{false, read.problem + "; remove it, and " + rewrite};
  const std::string shown = QuotedName(path.string());
  std::string line = read.text.substr(0, read.text.find('\n'));
  if (line.ends_with('\r')) line.pop_back();  // CR LF, as sha256sum -c takes it
  // "HEX  NAME", or "HEX *NAME" as sha256sum writes it for binary mode.
  const bool wellFormed = line.size() > kDigits + 2 && line[kDigits] == ' ' &&
                          (line[kDigits + 1] == ' ' || line[kDigits + 1] == '*') &&
                          line.find_first_not_of("0123456789abcdefABCDEF") >= kDigits;
  if (!wellFormed) {
    return ChecksumCheck{false, shown + " holds no checksum line (64 hexadecimal digits, two blanks and the name " +
                                    ShownName(name) + ", as sha256sum writes it); " + rewrite};
  }
  std::string expected = line.substr(0, kDigits);
  for (char& c : expected) c = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  const std::string listed = line.substr(kDigits + 2);
  if (listed != name) {
    const auto [listedShown, nameShown] = DistinctlyShown(listed, name);
    return ChecksumCheck{false, shown + " is the checksum of " + listedShown + ", not of " + nameShown +
                                    "; build again, or keep each checksum beside its installer"};
  }
  const std::string actual = Sha256OfFile(installer);
  if (actual != expected) {
    return ChecksumCheck{false, "the SHA-256 of " + QuotedName(installer.string()) + " is " + actual +
                                    ", but " + shown + " says " + expected +
                                    ": the installer changed after it was built, or the checksum "
                                    "belongs to another build; build again"};
  }
  return ChecksumCheck{true, "SHA-256 " + actual + ", as " + ShownName(path.filename().string()) + " says"};
}

}  // namespace qel::pack
