/*
 * Finds the identity mark inside a program file and judges whether that program fits this packer.
 * The search runs over bytes in memory or over a stretch of a file, read piece by piece through
 * the same function. IdentityProblem then compares the mark with the kind wanted and returns the
 * refusal as text, empty when the program fits; only reading a file throws.
 */
#include "pack/proof/identity_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "pack/pack_error.h"
#include "pack/shown_name.h"
#include "core/posix/unique_fd.h"

namespace qel::pack {
namespace {

constexpr std::size_t kScanChunkBytes = 1 << 20;

const char* KindName(ProgramKind kind) {
  switch (kind) {
    case ProgramKind::kInstaller:
      return "the installer program upgr62";
    case ProgramKind::kExtractor:
      return "the extractor pkunzip.exe";
    case ProgramKind::kWindowsInstaller:
      return "the Windows installer program upgr62.exe";
    case ProgramKind::kWindowsExtractor:
      return "the Windows extractor pkunzip.exe";
  }
  // Reached when the value is none of the enumerators. IsKnownKind compares against this very
  // text, so both must change together.
  return "an unknown program";
}

bool IsKnownKind(ProgramKind kind) { return std::string_view(KindName(kind)) != "an unknown program"; }

bool IsInstallerKind(ProgramKind kind) {
  return kind == ProgramKind::kInstaller || kind == ProgramKind::kWindowsInstaller;
}

}  // namespace

std::optional<IdentityMark> FindIdentityMark(std::span<const std::uint8_t> bytes) {
  const auto* magic = reinterpret_cast<const std::uint8_t*>(kIdentityMagic.data());
  auto at = bytes.begin();
  for (;;) {
    at = std::search(at, bytes.end(), magic, magic + kIdentityMagic.size());
    if (at == bytes.end()) return std::nullopt;
    const auto offset = static_cast<std::size_t>(at - bytes.begin());
    if (const auto mark = ReadIdentityMark(bytes.subspan(offset))) return mark;
    // The magic may occur without a readable mark behind it, so the search resumes one byte
    // further on instead of giving up.
    ++at;
  }
}

// limit counts bytes from offset and is not an end position. The first mark found wins, and a file
// that ends before the limit simply has no more to search.
std::optional<IdentityMark> FindIdentityMarkInFile(const std::filesystem::path& file,
                                                   std::uint64_t offset, std::uint64_t limit) {
  const posix::UniqueFd in(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.valid()) {
    throw PackError("cannot read " + QuotedName(file.string()) + " (" + std::strerror(errno) +
                    "): check its name and that it is readable");
  }
  // Each piece keeps the last bytes of the one before, so that a mark across
  // the boundary is found whole.
  std::vector<std::uint8_t> window;
  std::vector<std::uint8_t> chunk(kScanChunkBytes);
  std::uint64_t done = 0;
  while (done < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - done));
    const ssize_t got = pread(in.get(), chunk.data(), want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw PackError("cannot read " + QuotedName(file.string()) + " (" + std::strerror(errno) +
                      "): check that it is readable");
    }
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
    window.insert(window.end(), chunk.begin(), chunk.begin() + got);
    if (const auto mark = FindIdentityMark(window)) return mark;
    // One byte less than a mark is enough: a mark missing only its last byte has exactly that many
    // bytes here, while a whole one was already found above. It also keeps the window from growing
    // with the file.
    const std::size_t keep = std::min(window.size(), kIdentityMarkBytes - 1);
    window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(keep));
  }
  return std::nullopt;
}

// Without a mark, or with one of another kind, the answer is kInstaller, so this is a choice of
// what to expect and no proof; IdentityProblem still has to judge the mark.
ProgramKind InstallerKindOf(const std::optional<IdentityMark>& found) {
  return found && found->kind == ProgramKind::kWindowsInstaller ? ProgramKind::kWindowsInstaller
                                                                 : ProgramKind::kInstaller;
}

ProgramKind ExtractorKindFor(ProgramKind installer) {
  return installer == ProgramKind::kWindowsInstaller ? ProgramKind::kWindowsExtractor : ProgramKind::kExtractor;
}

// The checks run from the coarsest to the finest, and the first that fails gives the message.
std::string IdentityProblem(const std::optional<IdentityMark>& found, ProgramKind wanted,
                            const std::string& what) {
  const std::string expected = KindName(wanted);
  if (!found) {
    return what + " is not " + expected + " of this kit (it carries no identity mark); give " +
           expected + " built with this packer";
  }
  if (found->kind != wanted) {
    return what + " is " + KindName(found->kind) + ", not " + expected +
           (!IsKnownKind(found->kind) ? "; give " + expected + " built with this packer"
            : IsInstallerKind(found->kind) != IsInstallerKind(wanted)
                ? "; check whether --program and --extractor were swapped"
                : "; give " + expected + " built with this packer: a Linux and a Windows program are never "
                                         "put together");
  }
  // Only the same version passes; an older and a newer one are both refused.
  if (found->formatVersion != kIdentityFormatVersion) {
    return what + " reads payload format " + std::to_string(found->formatVersion) +
           ", this packer writes format " + std::to_string(kIdentityFormatVersion) + "; give " +
           expected + " built with this packer";
  }
  // The fingerprint is compared for installers only; an extractor's is not looked at.
  if (IsInstallerKind(wanted) && found->keyFingerprint != PackerKeyFingerprint()) {
    return what + " deciphers with other keys (key fingerprint " + KeyFingerprintText(found->keyFingerprint) +
           ") than this packer enciphers with (key fingerprint " + KeyFingerprintText(PackerKeyFingerprint()) +
           "), so every upgrade would fail; give the installer of the build this packer comes from";
  }
  return {};
}

}  // namespace qel::pack
