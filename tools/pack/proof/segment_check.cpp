#include "pack/proof/segment_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "core/kit_names.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"
#include "zip_segments/central_directory.h"

namespace qel::pack {
namespace {

// Every segment but the last ends on a byte boundary without a final block;
// the extractor puts this final empty block behind it (fixed Huffman codes,
// the end-of-block code alone), and so does the proof.
constexpr std::uint8_t kFinalEmptyBlock[] = {0x03, 0x00};

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* handle) const { libdeflate_free_decompressor(handle); }
};

// The archive's bytes from `at`, deciphered: the cipher works in blocks from
// the record's first byte, so whole blocks around the range are read.
class DecodedArchive {
 public:
  DecodedArchive(int fd, std::int64_t offset, std::int64_t length, const StepUpKeyTables& tables)
      : fd_(fd), offset_(offset), length_(length), tables_(tables) {}

  bool Read(std::uint64_t at, std::span<std::uint8_t> into) {
    const auto end = at + into.size();
    if (end > static_cast<std::uint64_t>(length_) || end < at) return false;
    const std::uint64_t first = at - at % kDecodeBlockBytes;
    const std::uint64_t last = std::min<std::uint64_t>(
        (end + kDecodeBlockBytes - 1) / kDecodeBlockBytes * kDecodeBlockBytes, static_cast<std::uint64_t>(length_));
    buffer_.resize(static_cast<std::size_t>(last - first));
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t got = pread(fd_, buffer_.data() + done, buffer_.size() - done,
                                static_cast<off_t>(static_cast<std::uint64_t>(offset_) + first + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    DecodeStepUpStream(buffer_, tables_);
    std::memcpy(into.data(), buffer_.data() + (at - first), into.size());
    return true;
  }

 private:
  int fd_;
  std::int64_t offset_;
  std::int64_t length_;
  const StepUpKeyTables& tables_;
  std::vector<std::uint8_t> buffer_;
};

// True when every segment of entry inflates on its own into exactly its
// length from exactly its bytes and the joined CRC-32 is the entry's: then
// the extractor inflates it by segments, else it reads the entry in one
// stream, as any extractor does.
bool InflatesBySegments(const zipseg::ReadAt& read, const std::filesystem::path& path,
                        const zipseg::SegmentedEntry& entry, libdeflate_decompressor& inflater,
                        std::vector<std::uint8_t>& packed, std::vector<std::uint8_t>& plain) {
  std::uint64_t at = entry.dataOffset;
  std::uint32_t crc = 0;
  const std::size_t count = entry.table.compressedBytes.size();
  for (std::size_t index = 0; index < count; ++index) {
    const bool lastSegment = index + 1 == count;
    const std::size_t packedBytes = entry.table.compressedBytes[index];
    const std::uint32_t plainBytes = zipseg::SegmentLength(entry.table, index, entry.uncompressedBytes);
    packed.resize(packedBytes + (lastSegment ? 0 : sizeof kFinalEmptyBlock));
    plain.resize(plainBytes);
    if (!read(at, std::span(packed.data(), packedBytes))) {
      throw PackError("cannot read " + QuotedName(path.string()) + " (" + std::strerror(errno) +
                      "): check that nothing else writes it");
    }
    if (!lastSegment) std::memcpy(packed.data() + packedBytes, kFinalEmptyBlock, sizeof kFinalEmptyBlock);
    std::size_t usedIn = 0;
    std::size_t madeOut = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        &inflater, packed.data(), packed.size(), plain.data(), plain.size(), &usedIn, &madeOut);
    if (result != LIBDEFLATE_SUCCESS || usedIn != packed.size() || madeOut != plainBytes) return false;
    crc = static_cast<std::uint32_t>(
        crc32_combine(crc, static_cast<uLong>(libdeflate_crc32(0, plain.data(), plain.size())),
                      static_cast<z_off_t>(plainBytes)));
    at += packedBytes;
  }
  return crc == entry.crc;
}

}  // namespace

SegmentCheck CheckSegmentedEntries(int fd, const std::filesystem::path& path, std::int64_t offset,
                                   std::int64_t length, const StepUpKeyTables& tables) {
  DecodedArchive archive(fd, offset, length, tables);
  const zipseg::ReadAt read = [&](std::uint64_t at, std::span<std::uint8_t> into) {
    return archive.Read(at, into);
  };
  const auto bytes = static_cast<std::uint64_t>(length);
  SegmentCheck check;
  const std::vector<zipseg::SegmentedEntry> entries = zipseg::FindSegmentedEntries(read, bytes);
  const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(libdeflate_alloc_decompressor());
  if (!inflater) throw PackError("there is not memory enough to inflate the step-up archive's segments");
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> plain;
  for (const zipseg::SegmentedEntry& entry : entries) {
    // Entries whose local header is unsound are not among them: the
    // extractor refuses those, as the proof's ZIP reader already did.
    if (InflatesBySegments(read, path, entry, *inflater, packed, plain)) {
      ++check.entries;
      check.segments += entry.table.compressedBytes.size();
    } else {
      ++check.readWhole;
    }
  }
  return check;
}

}  // namespace qel::pack
