// Inflating a segmented entry (see segment_table.h) on several threads,
// whatever inflates a segment and wherever the entry is written: every
// thread takes the next segment, reads it whole, inflates it, checks that it
// gives exactly its length from exactly its bytes, and hands it to the
// writer at its place in the entry; the segments' CRC-32s are then joined
// and checked against the entry's before the entry may count as written.
// Memory: a compressed and an inflated segment a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "central_directory.h"
#include "zip_directory.h"

namespace qel::zipseg {

struct SegmentedOutcome {
  bool written = false;
  bool damaged = false;  // the segments are not what their table says; else a failure of the disk
  std::string why;       // what went wrong, when not written
};

// At most this many threads inflate, whatever the cores: beyond it the
// writes into the page cache bound the time.
inline constexpr unsigned kMostInflatingThreads = 8;

// The threads an entry of this many segments is inflated on: one a core,
// no more than there are segments.
unsigned InflatingThreads(std::size_t segments);

// One thread's deflate decoder, kept from segment to segment.
class SegmentInflater {
 public:
  virtual ~SegmentInflater() = default;
  // Inflates packed, one segment as a whole raw deflate stream (a final empty
  // block put behind every segment but the last), into plain; true only when
  // it fills plain exactly and uses every byte of packed.
  virtual bool Inflate(std::span<const std::uint8_t> packed, std::span<std::uint8_t> plain) = 0;
  virtual std::uint32_t Crc32(std::span<const std::uint8_t> plain) = 0;
};

struct SegmentedInflation {
  // The archive's bytes; called from several threads at once.
  ReadAt read;
  // A decoder for one thread; null when there is not memory enough.
  std::function<std::unique_ptr<SegmentInflater>()> newInflater;
  // The CRC-32 of two pieces joined, from theirs and the second one's length.
  std::function<std::uint32_t(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes)> combineCrc32;
  // Writes one inflated segment at its offset in the entry; called by one
  // thread at a time. False with why set when the disk refuses it.
  std::function<bool(std::span<const std::uint8_t> plain, std::uint64_t offset, std::string& why)> write;
};

// Inflates the entry on `threads` threads (at least the calling one).
SegmentedOutcome InflateSegments(const SegmentedEntry& entry, const SegmentedInflation& how, unsigned threads);

}  // namespace qel::zipseg
