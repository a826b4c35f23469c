/*
 * Finds, reads and judges the release block in an installer's program, and compares that program
 * with the kit's own file. ProgramEnd separates program from payload, and the later steps search
 * and hash only up to that offset. The comparison hashes both programs with the fields that may
 * rightly differ masked out. ProveProgramAndRelease ties this together: same program first, then a
 * filled block, then the checksum over the installer. The functions share no state; they open the
 * files by path again where they need them.
 */
#include "pack/proof/installer_release.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/format.h"
#include "core/installer_check.h"
#include "core/installer_checksum.h"
#include "core/installer_extent.h"
#include "core/posix/unique_fd.h"
#include "core/posix/write_all.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"
#include "qel_settings.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

// Programs are read 1 MiB at a time, so memory use does not grow with the file.
constexpr std::size_t kWindowBytes = 1u << 20;

// The size comes from the descriptor that is returned, so it describes the very file the caller
// goes on to read. It is set only when the call succeeds.
posix::UniqueFd OpenForReading(const fs::path& file, std::uint64_t& size) {
  posix::UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0) {
    throw PackError("cannot read " + QuotedName(file.string()) + " (" + std::strerror(errno) +
                    "): check its name and that it is readable");
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

// Reads up to out.size() bytes at `at`; fewer only at the end of the file.
std::size_t ReadAt(int fd, const fs::path& file, std::uint64_t at, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw PackError("cannot read " + QuotedName(file.string()) + " (" + std::strerror(errno) +
                      "): check that nothing else writes it");
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// SHA-256 of the first `length` bytes of the file, with an empty block in
// place of the 272 bytes at blockOffset (when there is one) and the zeroed
// ranges counted as zero.
std::string ProgramSha256(int fd, const fs::path& file, std::uint64_t length,
                          std::optional<std::uint64_t> blockOffset, std::span<const ZeroedRange> zeroed) {
  sha256_ctx context;
  sha256_init(&context);
  std::vector<std::uint8_t> window(kWindowBytes);
  const ReleaseBlockBytes empty = EmptyReleaseBlock();
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t got = ReadAt(fd, file, at, std::span(window).first(
                                                     static_cast<std::size_t>(std::min<std::uint64_t>(length - at, window.size()))));
    if (got == 0) break;
    if (blockOffset) {
      for (std::size_t i = 0; i < got; ++i) {
        const std::uint64_t position = at + i;
        // Tested byte by byte because a block may straddle two windows. With a block at 1048500,
        // the first window replaces its first 76 bytes and the next window the other 196.
        if (position >= *blockOffset && position < *blockOffset + kReleaseBlockBytes) {
          window[i] = empty[static_cast<std::size_t>(position - *blockOffset)];
        }
      }
    }
    // Each range is cut to the part inside this window. Of 4 bytes at 1048574, the first window
    // clears two and the second the other two; a range wholly outside gives from >= to and is
    // skipped.
    for (const ZeroedRange& range : zeroed) {
      const std::uint64_t from = std::max(at, range.at);
      const std::uint64_t to = std::min<std::uint64_t>(at + got, range.at + range.bytes);
      if (from < to) std::fill(window.begin() + static_cast<std::ptrdiff_t>(from - at),
                               window.begin() + static_cast<std::ptrdiff_t>(to - at), std::uint8_t{0});
    }
    sha256_update(&context, got, window.data());
    at += got;
  }
  ReleaseChecksum digest{};
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest.data());
  return ChecksumText(digest);
}

}  // namespace

// Looks for the trailer at the end of the content, in front of anything signing appended. With
// 5000000 bytes of content the 8-byte trailer starts at 4999992, and a start of 3000000 read from
// it is returned. A start equal to 4999992 is accepted too and means an empty payload. Content
// that is too short, has no trailer or names a start beyond it counts as program up to the
// content's end.
std::uint64_t ProgramEnd(const fs::path& path) {
  const posix::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!file.valid() || fstat(file.get(), &info) != 0) {
    throw PackError("cannot read " + QuotedName(path.string()) + " (" + std::strerror(errno) +
                    "): check its name and that it is readable");
  }
  const auto size = FindInstallerExtent(file.get(), static_cast<std::uint64_t>(info.st_size)).contentEnd;
  std::array<std::uint8_t, kPayloadTrailerBytes> trailer{};
  if (size < trailer.size() || !posix::ReadAllAt(file.get(), trailer, static_cast<off_t>(size - trailer.size()))) {
    return size;
  }
  const std::optional<std::uint32_t> start = ReadPayloadTrailer(trailer);
  return start && *start <= size - trailer.size() ? *start : size;
}

ReleaseSettings KitReleaseSettings() {
  return {std::string(settings::kSupportEmail), std::string(settings::kDefaultVersionLine),
          std::string(settings::kPlusVersionLine)};
}

std::optional<std::uint64_t> FindReleaseBlockInFile(const fs::path& file, std::uint64_t length) {
  std::uint64_t size = 0;
  const posix::UniqueFd fd = OpenForReading(file, size);
  // Makes the default length of UINT64_MAX mean the whole file.
  length = std::min(length, size);
  std::vector<std::uint8_t> window(kWindowBytes + kReleaseBlockBytes);
  std::optional<std::uint64_t> found;
  // Windows overlap by a block's length less one, so a block across the
  // boundary of two is met whole in the second.
  for (std::uint64_t at = 0; at < length;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - at, window.size()));
    const std::size_t got = ReadAt(fd.get(), file, at, std::span(window).first(want));
    // Too few bytes are left to hold a block. This also keeps the step at the end of the loop at 1
    // or more, so the search moves on every time.
    if (got < kReleaseBlockBytes) break;
    for (std::size_t i = 0; i + kReleaseBlockBytes <= got; ++i) {
      // A cheap look at one byte spares the full check at nearly every offset.
      if (window[i] != static_cast<std::uint8_t>(kReleaseBlockMagic[0])) continue;
      if (!IsReleaseBlock(std::span(window).subspan(i, kReleaseBlockBytes))) continue;
      // The search goes on after a match, since with two blocks nobody could tell which one the
      // program uses.
      if (found && *found != at + i) {
        throw PackError(QuotedName(file.string()) + " holds two release blocks (at offsets " +
                        std::to_string(*found) + " and " + std::to_string(at + i) +
                        "); use the installer program upgr62 of this kit");
      }
      found = at + i;
    }
    if (at + got >= length) break;
    // A full window is 1048576 + 272 bytes and tests the starts 0 to 1048576. The step is 1048848
    // - 271 = 1048577, the first start not yet tested, so none is skipped or tested twice.
    at += got - (kReleaseBlockBytes - 1);
  }
  return found;
}

InstallerRelease ReadInstallerRelease(const fs::path& installer, std::uint64_t programEnd) {
  InstallerRelease release;
  release.offset = FindReleaseBlockInFile(installer, programEnd);
  // bytes and read keep their defaults then, and the empty offset tells the caller why.
  if (!release.offset) return release;
  std::uint64_t size = 0;
  const posix::UniqueFd fd = OpenForReading(installer, size);
  ReadAt(fd.get(), installer, *release.offset, release.bytes);
  release.read = ReadReleaseBlockBytes(release.bytes);
  return release;
}

// Any state but filled gives the kit's settings, a damaged block included. This call only looks
// settings up; refusing such an installer is left to ProveProgramAndRelease.
ReleaseSettings InstallerReleaseSettings(const fs::path& installer) {
  const InstallerRelease release = ReadInstallerRelease(installer, ProgramEnd(installer));
  return release.read.state == ReleaseBlockState::kFilled ? release.read.filled.settings : KitReleaseSettings();
}

void RequireSameProgram(const fs::path& installer, std::uint64_t payloadStart, const fs::path& program) {
  std::uint64_t programSize = 0;
  const posix::UniqueFd programFd = OpenForReading(program, programSize);
  std::uint64_t installerSize = 0;
  const posix::UniqueFd installerFd = OpenForReading(installer, installerSize);
  const std::optional<std::uint64_t> programBlock = FindReleaseBlockInFile(program);
  // Searched only up to the payload, so that bytes in a record that look like a block are not
  // taken for a second one.
  const std::optional<std::uint64_t> installerBlock = FindReleaseBlockInFile(installer, payloadStart);
  // Signing rewrites the PE CheckSum and the certificate entry of a Windows
  // installer's program: both sides count them as zero then.
  const InstallerExtent extent = FindInstallerExtent(installerFd.get(), installerSize);
  const std::vector<ZeroedRange> signingFields = SigningFieldRanges(extent);
  const std::string ours = ProgramSha256(installerFd.get(), installer, payloadStart, installerBlock, signingFields);
  const std::string kits = ProgramSha256(programFd.get(), program, programSize, programBlock, signingFields);
  // Each hash masks the block at its own file's offset, so the offsets are compared as well: a
  // block in one file only, or at another place, is a difference. The length check refuses a
  // program that is longer or shorter than the kit's.
  if (payloadStart != programSize || programBlock != installerBlock || ours != kits) {
    throw PackError("the program in front of the payload is not this kit's installer program: SHA-256 " +
                    ours + " (" + std::to_string(payloadStart) + " bytes, its release block as built) beside " +
                    kits + " (" + std::to_string(programSize) + " bytes) of " + QuotedName(program.string()) +
                    "; build the installer again with this kit, or name its program with --program");
  }
}

std::string ProveProgramAndRelease(const fs::path& installer, const fs::path& program) {
  const std::uint64_t programEnd = ProgramEnd(installer);
  // Comes before the block is judged, so that the messages below speak of a program known to be
  // the kit's.
  RequireSameProgram(installer, programEnd, program);
  const InstallerRelease release = ReadInstallerRelease(installer, programEnd);
  std::string line = "program: byte for byte " + QuotedName(program.string()) + ", its release block aside; ";
  // An empty block is what the program carries before the packer fills it:
  // the installer then reads its payload as it stands and checks nothing
  // before it writes, so an installer with one was not made by this packer.
  if (!release.offset || release.read.state == ReleaseBlockState::kEmpty) {
    throw PackError(QuotedName(installer.string()) + " was not built by this kit's packer: the release block of its "
                    "program is " + (release.offset ? "empty" : "missing") +
                    ", so the installer would check nothing (neither its checksum nor its records) before "
                    "it writes; build it again with this kit's \"upgr62-pack build\"");
  }
  // Must stay ahead of the checksum test, which relies on the settings and checksum read from the
  // block.
  if (release.read.state == ReleaseBlockState::kDamaged) {
    throw PackError("the release block of " + QuotedName(installer.string()) + " is damaged; get a fresh copy, or build the installer again");
  }
  const std::optional<InstallerFileCheck> check =
      CheckPackedInstallerFile(installer, release.bytes, release.read.filled);
  // No result at all means the file could not be read; a result that is not sound brings its own
  // description of the problem.
  if (!check || !check->sound) {
    throw PackError(QuotedName(installer.string()) + " is damaged: " +
                    (check ? check->problem : std::string("it cannot be read")) +
                    "; get a fresh copy, or build the installer again");
  }
  return line + "support address " + release.read.filled.settings.supportAddress + ", checksum " +
         ChecksumText(check->found) + " holds";
}

}  // namespace qel::pack
