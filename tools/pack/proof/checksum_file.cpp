#include "pack/proof/checksum_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <vector>

#include <nettle/sha2.h>

#include "core/posix/unique_fd.h"
#include "pack/writer/output_file.h"
#include "pack/pack_error.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDigits = 2 * SHA256_DIGEST_SIZE;

}  // namespace

fs::path ChecksumFilePath(const fs::path& installer) {
  fs::path path = installer;
  path += ".sha256";
  return path;
}

std::string Sha256OfFile(const fs::path& file) {
  const posix::UniqueFd in(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    throw PackError("cannot read \"" + file.string() + "\" for its SHA-256 (" + std::strerror(errno) +
                    "): check that it is readable");
  }
  sha256_ctx context;
  sha256_init(&context);
  std::vector<std::uint8_t> block(1 << 20);
  for (;;) {
    const ssize_t got = read(in.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw PackError("cannot read \"" + file.string() + "\" for its SHA-256 (" +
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
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  const std::string shown = "\"" + path.string() + "\"";
  // "HEX  NAME", or "HEX *NAME" as sha256sum writes it for binary mode.
  const std::string name = installer.filename().string();
  const bool wellFormed = line.size() > kDigits + 2 && line[kDigits] == ' ' &&
                          (line[kDigits + 1] == ' ' || line[kDigits + 1] == '*') &&
                          line.find_first_not_of("0123456789abcdefABCDEF") >= kDigits;
  if (!wellFormed) {
    return ChecksumCheck{false, shown + " is no checksum line \"SHA256  " + name +
                                    "\"; write it again with \"sha256sum " + name + " > " +
                                    path.filename().string() + "\" or build again"};
  }
  std::string expected = line.substr(0, kDigits);
  for (char& c : expected) c = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  const std::string listed = line.substr(kDigits + 2);
  if (listed != name) {
    return ChecksumCheck{false, shown + " is the checksum of \"" + listed + "\", not of \"" + name +
                                    "\"; build again, or keep each checksum beside its installer"};
  }
  const std::string actual = Sha256OfFile(installer);
  if (actual != expected) {
    return ChecksumCheck{false, "the SHA-256 of \"" + installer.string() + "\" is " + actual +
                                    ", but " + shown + " says " + expected +
                                    ": the installer changed after it was built, or the checksum "
                                    "belongs to another build; build again"};
  }
  return ChecksumCheck{true, "SHA-256 " + actual + ", as " + path.filename().string() + " says"};
}

}  // namespace qel::pack
