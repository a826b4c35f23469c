/*
 * Unpacks an entry by one of two ways and reports whether it was written, its data were damaged or
 * the output failed. UnpackWithZlib first tries the segments on several threads, each with its own
 * ZlibSegmentInflater; when these prove damaged, it empties the output and starts over with
 * UnpackOneStream, which reads the data in order on the calling thread. Both write through the
 * caller's EntryOutput before the final CRC is known, so the output counts only when the result
 * says written.
 */
#include "pkunzip/zlib_entry_data.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace qel::pkunzip {
namespace {

class ZlibSegmentInflater final : public zipseg::SegmentInflater {
 public:
  // Negative window bits make zlib expect raw deflate data, without the zlib header and trailer,
  // as ZIP entries hold them.
  ZlibSegmentInflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~ZlibSegmentInflater() override {
    if (ready_) inflateEnd(&stream_);
  }
  // A copy would share zlib's internal state and end it a second time.
  ZlibSegmentInflater(const ZlibSegmentInflater&) = delete;
  ZlibSegmentInflater& operator=(const ZlibSegmentInflater&) = delete;
  bool ready() const { return ready_; }

  // A segment is at most a few MiB, so one call of inflate takes it whole;
  // it must end its stream exactly where packed and plain end.
  bool Inflate(std::span<const std::uint8_t> packed, std::span<std::uint8_t> plain) override {
    // Starts a new stream but keeps the memory zlib has allocated, so one decoder serves segment
    // after segment, whatever state the last one left.
    if (inflateReset(&stream_) != Z_OK) return false;
    stream_.next_in = const_cast<Bytef*>(packed.data());
    stream_.avail_in = static_cast<uInt>(packed.size());
    stream_.next_out = plain.data();
    stream_.avail_out = static_cast<uInt>(plain.size());
    // Z_STREAM_END alone is not enough: bytes left in packed or room left in plain mean that the
    // segment does not match its table.
    return inflate(&stream_, Z_FINISH) == Z_STREAM_END && stream_.avail_in == 0 && stream_.avail_out == 0;
  }
  std::uint32_t Crc32(std::span<const std::uint8_t> plain) override {
    return static_cast<std::uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size())));
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

EntryData Damaged(std::string why) { return EntryData{false, false, std::move(why)}; }
EntryData DiskFailed(std::string why) { return EntryData{false, true, std::move(why)}; }

// The entry's data read in order, inflated where deflated, into out.
EntryData UnpackOneStream(const zipseg::ReadAt& read, const zipseg::CentralEntry& entry, std::uint64_t start,
                          const EntryOutput& out) {
  constexpr std::size_t kChunk = 256 * 1024;
  std::vector<std::uint8_t> in(kChunk);
  std::vector<std::uint8_t> unpacked(kChunk);
  z_stream stream{};
  const bool deflated = entry.method == zipseg::kDeflateMethod;
  if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) return Damaged("zlib cannot start");
  // Releases zlib's state on every return below; active is false for a stored entry, whose stream
  // was never initialised.
  struct End {
    z_stream* stream;
    bool active;
    ~End() {
      if (active) inflateEnd(stream);
    }
  } end{&stream, deflated};
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t consumed = 0;
  std::uint64_t written = 0;
  std::string why;
  // Adds the bytes to the running CRC and writes them at the offset reached so far; written grows
  // only after a successful write.
  const auto put = [&](const std::uint8_t* bytes, std::size_t count) {
    crc = crc32(crc, bytes, static_cast<uInt>(count));
    if (!out.write(std::span(bytes, count), written, why)) return false;
    written += count;
    return true;
  };
  // An empty stored entry is complete before any read; without this the loop would stop at want ==
  // 0 and call it cut short.
  bool finished = !deflated && entry.compressedBytes == 0;
  while (!finished) {
    // The minimum is taken in 64 bits, before narrowing: 600000 compressed bytes are read as
    // 262144, 262144 and 75712.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entry.compressedBytes - consumed));
    // All the compressed bytes are used up, yet the deflate stream has not reached its end.
    if (want == 0) break;
    if (!read(start + consumed, std::span(in.data(), want))) return Damaged("its data cannot be read");
    consumed += want;
    if (!deflated) {
      if (!put(in.data(), want)) return DiskFailed(why);
      finished = consumed == entry.compressedBytes;
      continue;
    }
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(want);
    while (stream.avail_in > 0 && !finished) {
      stream.next_out = unpacked.data();
      stream.avail_out = static_cast<uInt>(unpacked.size());
      const int status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) return Damaged("its deflated data are damaged");
      if (!put(unpacked.data(), unpacked.size() - stream.avail_out)) return DiskFailed(why);
      finished = status == Z_STREAM_END;
    }
  }
  if (!finished) return Damaged("its data are cut short");
  // Damage that still inflates shows only here, after everything has been written.
  if (written != entry.uncompressedBytes || crc != entry.crc) return Damaged("its data do not match their CRC or length");
  return EntryData{true, false, {}};
}

}  // namespace

std::unique_ptr<zipseg::SegmentInflater> NewZlibSegmentInflater() {
  auto inflater = std::make_unique<ZlibSegmentInflater>();
  // A decoder that zlib could not initialise becomes null, which the segment threads report as a
  // failure.
  if (!inflater->ready()) return nullptr;
  return inflater;
}

// Only segments are joined, of at most a few MiB: z_off_t, 32 bits on
// Windows, holds their lengths.
std::uint32_t CombineCrc32(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes) {
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondBytes)));
}

EntryData UnpackWithZlib(const zipseg::ReadAt& read, const zipseg::CentralEntry& entry, std::uint64_t dataOffset,
                         const EntryOutput& out) {
  // One segment gains nothing from several threads.
  if (std::optional<zipseg::SegmentTable> table = zipseg::SegmentTableOf(entry);
      table && table->compressedBytes.size() > 1) {
    // The table is moved in here, so the thread count below is taken from segmented.table.
    const zipseg::SegmentedEntry segmented{entry.name, entry.crc, entry.compressedBytes, entry.uncompressedBytes,
                                           dataOffset, std::move(*table)};
    const zipseg::SegmentedInflation how{
        .read = read,
        .newInflater = NewZlibSegmentInflater,
        .combineCrc32 = CombineCrc32,
        .write = out.write,
    };
    const zipseg::SegmentedOutcome outcome =
        zipseg::InflateSegments(segmented, how, zipseg::InflatingThreads(segmented.table.compressedBytes.size()));
    if (outcome.written) return EntryData{true, false, {}};
    // A failure other than damage ends the attempt, as reading the same data as one stream would
    // not cure it.
    if (!outcome.damaged) return DiskFailed(outcome.why);
    // Segments finish in no fixed order and may have left bytes anywhere in the output, while
    // UnpackOneStream writes from offset 0 into an empty file.
    if (std::string why; !out.empty(why)) return DiskFailed(why);
  }
  return UnpackOneStream(read, entry, dataOffset, out);
}

}  // namespace qel::pkunzip
