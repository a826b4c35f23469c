#include "segment_inflation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qel::zipseg {
namespace {

// Every segment but the last ends on a byte boundary inside the stream,
// without a final block. This final empty block (fixed Huffman codes, the
// end-of-block code alone), put behind such a segment, ends it for an
// inflater that wants a whole stream.
constexpr std::uint8_t kFinalEmptyBlock[] = {0x03, 0x00};

class SegmentWork {
 public:
  SegmentWork(const SegmentedEntry& entry, const SegmentedInflation& how)
      : entry_(entry), how_(how), starts_(entry.table.compressedBytes.size()), crcs_(starts_.size()) {
    std::uint64_t at = entry.dataOffset;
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
    for (std::size_t i = 0; i < crcs_.size(); ++i)
      crc = how_.combineCrc32(crc, crcs_[i], SegmentLength(entry_.table, i, entry_.uncompressedBytes));
    if (crc != entry_.crc) return SegmentedOutcome{false, true, "its data do not match their CRC"};
    return SegmentedOutcome{true, false, {}};
  }

 private:
  void Work() {
    const std::unique_ptr<SegmentInflater> inflater = how_.newInflater();
    if (inflater == nullptr) {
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
      packed.resize(packedBytes + (last ? 0 : sizeof kFinalEmptyBlock));
      plain.resize(SegmentLength(entry_.table, index, entry_.uncompressedBytes));
      if (!how_.read(starts_[index], std::span(packed.data(), packedBytes))) {
        Fail(true, "its compressed data cannot be read from the archive (cut short?)");
        return;
      }
      if (!last) std::memcpy(packed.data() + packedBytes, kFinalEmptyBlock, sizeof kFinalEmptyBlock);
      // A segment that does not inflate to exactly its length from exactly
      // its bytes is not what the packer wrote.
      if (!inflater->Inflate(packed, plain)) {
        Fail(true, "its compressed data are damaged (segment " + std::to_string(index + 1) + " of " +
                       std::to_string(starts_.size()) + ")");
        return;
      }
      crcs_[index] = inflater->Crc32(plain);
      std::string why;
      // One write at a time: threads that write into one file at once
      // spin on its lock in the kernel (eight threads: ten times the system
      // time of one), while the copy into the page cache is the same work.
      std::lock_guard writing(writeMutex_);
      if (!how_.write(plain, std::uint64_t{index} * entry_.table.segmentBytes, why)) {
        Fail(false, why);
        return;
      }
    }
  }

  void Fail(bool damaged, std::string why) {
    std::lock_guard lock(mutex_);
    if (!failed_.exchange(true)) outcome_ = SegmentedOutcome{false, damaged, std::move(why)};
  }

  const SegmentedEntry& entry_;
  const SegmentedInflation& how_;
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint32_t> crcs_;
  std::atomic<std::size_t> next_ = 0;
  std::atomic<bool> failed_ = false;
  std::mutex mutex_;
  std::mutex writeMutex_;
  SegmentedOutcome outcome_;
};

}  // namespace

unsigned InflatingThreads(std::size_t segments) {
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({cores, kMostInflatingThreads, std::max<std::size_t>(segments, 1)}));
}

SegmentedOutcome InflateSegments(const SegmentedEntry& entry, const SegmentedInflation& how, unsigned threads) {
  return SegmentWork(entry, how).Run(std::max(threads, 1u));
}

}  // namespace qel::zipseg
