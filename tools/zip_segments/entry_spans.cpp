#include "entry_spans.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qel::zipseg {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint64_t kLocalHeaderBytes = 30;
// A data descriptor holds at least the CRC and the two sizes of 32 bits; a
// longer one (its signature, Zip64 sizes) is not counted, so that no sound
// archive is ever taken for a bomb.
constexpr std::uint64_t kSmallestDescriptorBytes = 12;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t entry = 0;  // the entry whose local header is at start
};

// The entry's span: its local header with the name and extra field that
// header gives, its data, and its data descriptor where its flags announce
// one. Where no local header stands at its offset the central name's length
// stands in (the entry is refused for its missing header in any case).
Span SpanOf(const ReadAt& read, const CentralDirectoryPlace& place, const CentralEntry& entry, std::uint64_t index) {
  std::uint64_t headerBytes = kLocalHeaderBytes + entry.name.size();
  std::uint32_t flags = entry.flags;
  std::uint8_t header[kLocalHeaderBytes];
  if (entry.localHeaderOffset + kLocalHeaderBytes <= place.offset && read(entry.localHeaderOffset, header)) {
    const auto u16 = [&header](std::size_t at) { return std::uint32_t{header[at]} | std::uint32_t{header[at + 1]} << 8; };
    if ((u16(0) | u16(2) << 16) == kLocalHeaderSignature) {
      headerBytes = kLocalHeaderBytes + u16(26) + u16(28);
      flags = u16(6);
    }
  }
  std::uint64_t end = SaturatingAdd(SaturatingAdd(entry.localHeaderOffset, headerBytes), entry.compressedBytes);
  if ((flags & kDataDescriptorFlag) != 0) end = SaturatingAdd(end, kSmallestDescriptorBytes);
  return Span{entry.localHeaderOffset, end, index};
}

// The entry other than `entry` whose span holds the offset, and the names of both.
EntryOverlap Named(const ReadAt& read, const CentralDirectoryPlace& place, std::uint64_t entry, std::uint64_t offset) {
  EntryOverlap overlap;
  overlap.entry = entry;
  CentralDirectoryReader directory(read, place);
  CentralEntry central;
  for (std::uint64_t index = 1; directory.Next(central); ++index) {
    if (index == entry) overlap.name = central.name;
    const Span span = SpanOf(read, place, central, index);
    if (index != entry && overlap.within == 0 && span.start <= offset && offset < span.end) {
      overlap.within = index;
      overlap.withinName = central.name;
    }
  }
  return overlap;
}

}  // namespace

std::optional<EntryOverlap> FindOverlappingEntries(const ReadAt& read, const CentralDirectoryPlace& place) {
  // An entry that follows the one before in the file (or comes just before
  // it, for a directory in the reverse order) widens that one's span: an
  // archive in either order holds one span.
  std::vector<Span> spans;
  CentralDirectoryReader directory(read, place);
  CentralEntry entry;
  for (std::uint64_t index = 1; directory.Next(entry); ++index) {
    const Span span = SpanOf(read, place, entry, index);
    if (span.end > place.offset) {
      EntryOverlap overlap = Named(read, place, index, span.start);
      overlap.within = 0;
      overlap.withinName.clear();
      return overlap;
    }
    if (!spans.empty() && spans.back().end == span.start) {
      spans.back().end = span.end;
    } else if (!spans.empty() && span.end == spans.back().start) {
      spans.back().start = span.start;
      spans.back().entry = span.entry;
    } else {
      spans.push_back(span);
    }
  }
  if (!directory.problem().empty()) return std::nullopt;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].start < spans[i - 1].end) return Named(read, place, spans[i].entry, spans[i].start);
  }
  return std::nullopt;
}

}  // namespace qel::zipseg
