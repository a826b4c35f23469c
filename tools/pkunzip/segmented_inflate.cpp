#include "segmented_inflate.h"
#include "core/posix/write_all.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

namespace qel::pkunzip {
namespace {

// Every segment but the last ends on a byte boundary inside the stream,
// without a final block. This final empty block (fixed Huffman codes, the
// end-of-block code alone), put behind such a segment, ends it for an
// inflater that wants a whole stream.
constexpr std::uint8_t kFinalEmptyBlock[] = {0x03, 0x00};

struct Deflater {
  libdeflate_decompressor* handle = libdeflate_alloc_decompressor();
  ~Deflater() {
    if (handle != nullptr) libdeflate_free_decompressor(handle);
  }
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

class SegmentWork {
 public:
  SegmentWork(int archive, std::uint64_t dataOffset, const zipseg::SegmentedEntry& entry,
              PendingFile& file)
      : archive_(archive),
        entry_(entry),
        file_(file),
        starts_(entry.table.compressedBytes.size()),
        crcs_(entry.table.compressedBytes.size()) {
    std::uint64_t at = dataOffset;
    for (std::size_t i = 0; i < starts_.size(); ++i) {
      starts_[i] = at;
      at += entry.table.compressedBytes[i];
    }
  }

  SegmentedOutcome Run(unsigned threads) {
    std::vector<std::thread> workers;
    try {
      for (unsigned i = 1; i < threads; ++i) workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for only take longer.
    }
    Work();
    for (std::thread& worker : workers) worker.join();
    if (failed_) return outcome_;
    // The segments' CRC-32s joined in their order are the entry's.
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < crcs_.size(); ++i) {
      crc = static_cast<std::uint32_t>(crc32_combine(
          crc, crcs_[i], static_cast<z_off_t>(zipseg::SegmentLength(entry_.table, i, entry_.uncompressedBytes))));
    }
    if (crc != entry_.crc) return SegmentedOutcome{false, true, "its data do not match their CRC"};
    return SegmentedOutcome{true, false, {}};
  }

 private:
  void Work() {
    const Deflater inflater;
    if (inflater.handle == nullptr) {
      Fail(false, "there is not memory enough to inflate it");
      return;
    }
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> plain;
    for (;;) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= starts_.size() || failed_) return;
      const bool last = index + 1 == starts_.size();
      const std::size_t packedBytes = entry_.table.compressedBytes[index];
      const std::uint32_t plainBytes = zipseg::SegmentLength(entry_.table, index, entry_.uncompressedBytes);
      packed.resize(packedBytes + (last ? 0 : sizeof kFinalEmptyBlock));
      plain.resize(plainBytes);
      if (!posix::ReadAllAt(archive_, std::span(packed.data(), packedBytes), static_cast<off_t>(starts_[index]))) {
        Fail(true, "its compressed data cannot be read from the archive (cut short?)");
        return;
      }
      if (!last) std::memcpy(packed.data() + packedBytes, kFinalEmptyBlock, sizeof kFinalEmptyBlock);
      // The segment must inflate to exactly its length and use exactly its
      // bytes; otherwise it is not what the packer wrote.
      std::size_t usedIn = 0;
      std::size_t madeOut = 0;
      const libdeflate_result result = libdeflate_deflate_decompress_ex(
          inflater.handle, packed.data(), packed.size(), plain.data(), plain.size(), &usedIn, &madeOut);
      if (result != LIBDEFLATE_SUCCESS || usedIn != packed.size() || madeOut != plainBytes) {
        Fail(true, "its compressed data are damaged (segment " + std::to_string(index + 1) + " of " +
                       std::to_string(starts_.size()) + ")");
        return;
      }
      crcs_[index] = libdeflate_crc32(0, plain.data(), plain.size());
      std::string why;
      // One write at a time: threads that write into one file at once
      // spin on its lock in the kernel (eight threads: ten times the system
      // time of one), while the copy into the page cache is the same work.
      std::lock_guard writing(writeMutex_);
      if (!WritePending(file_, plain, std::int64_t{static_cast<std::int64_t>(index)} * entry_.table.segmentBytes, why)) {
        Fail(false, why);
        return;
      }
    }
  }

  void Fail(bool damaged, std::string why) {
    std::lock_guard lock(mutex_);
    if (!failed_.exchange(true)) outcome_ = SegmentedOutcome{false, damaged, std::move(why)};
  }

  const int archive_;
  const zipseg::SegmentedEntry& entry_;
  PendingFile& file_;
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint32_t> crcs_;
  std::atomic<std::size_t> next_ = 0;
  std::atomic<bool> failed_ = false;
  std::mutex mutex_;
  std::mutex writeMutex_;
  SegmentedOutcome outcome_;
};

}  // namespace

SegmentedOutcome InflateSegmentedEntry(int archive, std::uint64_t dataOffset,
                                       const zipseg::SegmentedEntry& entry, PendingFile& file) {
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto threads = static_cast<unsigned>(
      std::min<std::size_t>({cores, kMostInflatingThreads, entry.table.compressedBytes.size()}));
  return SegmentWork(archive, dataOffset, entry, file).Run(threads);
}

}  // namespace qel::pkunzip
