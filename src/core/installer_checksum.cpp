/*
 * Sums a file in two levels: threads hash its pieces in parallel, each digest going to its piece's
 * own place, and the calling thread then hashes the label, the length and the digests in piece
 * order. The threads share a piece counter, a failure flag and one problem text, and which thread
 * takes which piece does not alter the result. A thread that sees the failure flag takes no
 * further piece, and the result then carries the problem with read left false.
 */
#include "core/installer_checksum.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file_reading.h"
#include "core/sha256.h"

namespace qel {
namespace {

// Part of the hashed input, so a change to this text changes every checksum.
constexpr std::string_view kLabel = "QEL62plus installer checksum 1";
constexpr std::size_t kReadBytes = 1u << 20;
constexpr unsigned kMostThreads = 8;

using PieceDigest = std::array<std::uint8_t, kSha256Bytes>;

// Hashes the piece at `start`; false with errno's text in `problem` when it
// cannot be read whole.
bool HashPiece(int fd, std::uint64_t start, std::uint64_t end, std::span<const ZeroedRange> zeroed,
               std::vector<std::uint8_t>& buffer, PieceDigest& digest, std::string& problem) {
  Sha256 context;
  if (!context.usable()) {
    problem = "the system offers no SHA-256";
    return false;
  }
  for (std::uint64_t at = start; at < end;) {
    // A read may return less than asked: at then moves by what came, and the loop asks for the
    // rest.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, buffer.size()));
    const ReadAtResult got = ReadFileAt(fd, std::span(buffer.data(), want), at);
    if (got.failed || got.count == 0) {
      problem = got.failed ? got.problem : "the file became shorter while it was read";
      return false;
    }
    const auto count = static_cast<std::uint64_t>(got.count);
    // The zeroed ranges' bytes that fall into this read count as zero.
    for (const ZeroedRange& range : zeroed) {
      // The overlap of read and range in file offsets. With 100 bytes read at 1000 and a 32-byte
      // range at 1090, the bytes 1090 to 1099 are cleared now and the other 22 in later reads.
      const std::uint64_t zeroFrom = std::max(at, range.at);
      const std::uint64_t zeroTo = std::min(at + count, range.at + range.bytes);
      if (zeroFrom < zeroTo) {
        std::memset(buffer.data() + (zeroFrom - at), 0, static_cast<std::size_t>(zeroTo - zeroFrom));
      }
    }
    context.Update(buffer.data(), static_cast<std::size_t>(count));
    at += count;
  }
  context.Digest(digest.data());
  return true;
}

}  // namespace

ChecksumResult InstallerChecksum(int fd, std::uint64_t size, std::uint64_t slotOffset) {
  const ZeroedRange slot{slotOffset, kReleaseChecksumBytes};
  return InstallerChecksum(fd, size, std::span(&slot, 1));
}

ChecksumResult InstallerChecksum(int fd, std::uint64_t size, std::span<const ZeroedRange> zeroed) {
  // Rounds up, so 8 MiB and one byte make two pieces; an empty file still gets one piece, of no
  // bytes.
  const std::uint64_t pieces = std::max<std::uint64_t>(1, (size + kChecksumPieceBytes - 1) / kChecksumPieceBytes);
  std::vector<PieceDigest> digests(static_cast<std::size_t>(pieces));
  AdviseSequentialReading(fd, size);

  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::string problem;
  std::atomic_flag problemTaken = ATOMIC_FLAG_INIT;
  const auto work = [&] {
    std::vector<std::uint8_t> buffer(kReadBytes);
    std::string mine;
    for (std::uint64_t piece = next++; piece < pieces && !failed; piece = next++) {
      const std::uint64_t start = piece * kChecksumPieceBytes;
      const std::uint64_t end = std::min(size, start + kChecksumPieceBytes);
      if (!HashPiece(fd, start, end, zeroed, buffer, digests[static_cast<std::size_t>(piece)], mine)) {
        failed = true;
        // The flag lets a single failing thread write the string, so two failures at once do not
        // race on it.
        if (!problemTaken.test_and_set()) problem = mine;
      }
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto threads = static_cast<unsigned>(std::min<std::uint64_t>({pieces, cores, kMostThreads}));
  {
    // Leaving this scope joins the helpers, so digests and problem are complete before they are
    // read below.
    std::vector<std::jthread> helpers;
    try {
      for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there share the pieces.
    }
    // The calling thread works too, so the pieces get done even when no helper could be started.
    work();
  }

  ChecksumResult result;
  if (failed) {
    result.problem = problem;
    return result;
  }
  Sha256 context;
  if (!context.usable()) {
    result.problem = "the system offers no SHA-256";
    return result;
  }
  context.Update(reinterpret_cast<const std::uint8_t*>(kLabel.data()), kLabel.size());
  std::array<std::uint8_t, 8> length{};
  for (std::size_t i = 0; i < length.size(); ++i) length[i] = static_cast<std::uint8_t>(size >> (8 * i));
  context.Update(length.data(), length.size());
  for (const PieceDigest& digest : digests) context.Update(digest.data(), digest.size());
  context.Digest(result.checksum.data());
  result.read = true;
  return result;
}

}  // namespace qel
