#include "pack/writer/segmented_zip.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "pack/shown_name.h"
#include "pack/writer/archive_time.h"
#include "pack/writer/output_file.h"
#include "pack/pack_error.h"
#include "core/posix/unique_fd.h"
#include "core/posix/write_all.h"
#include "zip_segments/segment_table.h"

namespace qel::pack {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kVersionNeeded = 20;             // deflate
constexpr std::uint32_t kVersionMadeBy = (3 << 8) | 20;  // Unix, so the mode below counts
constexpr std::uint32_t kDeflated = 8;
constexpr std::uint32_t kRegularFileMode = 0100644;
// Without Zip64 sizes and offsets end below 4 GiB; the installer reads its
// files with 32-bit signed positions in any case.
constexpr std::uint64_t kLargestZipSize = 0xFFFFFFFEu;

class Bytes {
 public:
  void U16(std::uint32_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void U32(std::uint32_t value) {
    U16(value & 0xFFFF);
    U16(value >> 16);
  }
  void Append(const void* data, std::size_t size) {
    const auto* from = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), from, from + size);
  }
  const std::vector<std::uint8_t>& get() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct EntrySums {
  std::uint32_t crc = 0;
  std::uint64_t compressedBytes = 0;
  std::uint64_t uncompressedBytes = 0;
};

// The fields the local header and the central directory's header share,
// from the version needed to the uncompressed size.
void SharedHeaderFields(Bytes& out, std::uint32_t dosDateTime, const EntrySums& sums) {
  out.U16(kVersionNeeded);
  out.U16(0);  // flags: sizes and CRC are in the header, no data descriptor
  out.U16(kDeflated);
  out.U16(dosDateTime & 0xFFFF);
  out.U16(dosDateTime >> 16);
  out.U32(sums.crc);
  out.U32(static_cast<std::uint32_t>(sums.compressedBytes));
  out.U32(static_cast<std::uint32_t>(sums.uncompressedBytes));
}

void LocalHeader(Bytes& out, const std::string& name, std::uint32_t dosDateTime, const EntrySums& sums) {
  out.U32(kLocalHeaderSignature);
  SharedHeaderFields(out, dosDateTime, sums);
  out.U16(static_cast<std::uint32_t>(name.size()));
  out.U16(0);  // no extra field: the segment table is in the central directory only
  out.Append(name.data(), name.size());
}

void CentralDirectory(Bytes& out, const std::string& name, std::uint32_t dosDateTime,
                      const EntrySums& sums, const std::vector<std::uint8_t>& segmentField) {
  const std::size_t start = out.get().size();
  out.U32(kCentralHeaderSignature);
  out.U16(kVersionMadeBy);
  SharedHeaderFields(out, dosDateTime, sums);
  out.U16(static_cast<std::uint32_t>(name.size()));
  out.U16(static_cast<std::uint32_t>(segmentField.size()));
  out.U16(0);  // comment
  out.U16(0);  // disk
  out.U16(0);  // internal attributes
  out.U32(kRegularFileMode << 16);
  out.U32(0);  // the local header is at the start of the archive
  out.Append(name.data(), name.size());
  out.Append(segmentField.data(), segmentField.size());
  const std::size_t directoryBytes = out.get().size() - start;
  const std::uint64_t directoryOffset =
      30 + name.size() + sums.compressedBytes;  // behind the local header and the data
  out.U32(kEndRecordSignature);
  out.U16(0);
  out.U16(0);
  out.U16(1);
  out.U16(1);
  out.U32(static_cast<std::uint32_t>(directoryBytes));
  out.U32(static_cast<std::uint32_t>(directoryOffset));
  out.U16(0);  // comment
}

std::string SystemReason() { return std::strerror(errno); }

// Whether a segment is not worth compressing: a few samples spread over it,
// each compressed alone at the fastest level, all shrink by less than 2 %.
// Samples, rather than the whole segment, keep the look at a few per cent
// of what compressing it costs; a segment whose samples are random bytes
// but that would shrink elsewhere loses little.
struct Probe {
  static constexpr std::size_t kSampleBytes = 16 * 1024;
  static constexpr std::size_t kSamples = 4;
  Probe() : out(kSampleBytes + kSampleBytes / 8 + 64) {
    ready = deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Probe() {
    if (ready) deflateEnd(&stream);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  z_stream stream{};
  std::vector<std::uint8_t> out;
  bool ready = false;
};

bool Incompressible(Probe& probe, std::span<std::uint8_t> segment) {
  if (segment.size() < Probe::kSamples * Probe::kSampleBytes) return false;
  const std::size_t stride = segment.size() / Probe::kSamples;
  for (std::size_t i = 0; i < Probe::kSamples; ++i) {
    deflateReset(&probe.stream);
    probe.stream.next_in = segment.data() + i * stride;
    probe.stream.avail_in = static_cast<uInt>(Probe::kSampleBytes);
    probe.stream.next_out = probe.out.data();
    probe.stream.avail_out = static_cast<uInt>(probe.out.size());
    if (deflate(&probe.stream, Z_FINISH) != Z_STREAM_END) return false;
    const std::size_t packed = probe.out.size() - probe.stream.avail_out;
    if (packed * 50 < Probe::kSampleBytes * 49) return false;
  }
  return true;
}

// The segments are compressed by a set of threads, each taking the next
// segment to do, and written in their order: a thread whose segment is done
// waits until the segments before it are written. So at most one segment a
// thread is held at any time.
class SegmentPipeline {
 public:
  SegmentPipeline(int input, int output, std::uint64_t dataBytes, std::uint32_t segmentBytes)
      : input_(input),
        output_(output),
        dataBytes_(dataBytes),
        segmentBytes_(segmentBytes),
        segments_(static_cast<std::size_t>((dataBytes + segmentBytes - 1) / segmentBytes)),
        compressedBytes_(segments_) {}

  // Empty when all went well (and no write failed), else what failed.
  std::string Run(unsigned threads) {
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
    for (std::thread& worker : workers) worker.join();
    return problem_;
  }
  int writeError() const { return writeError_; }  // the errno of a failed write, else 0

  const std::vector<std::uint32_t>& compressedBytes() const { return compressedBytes_; }
  EntrySums sums() const { return sums_; }

 private:
  void Work() {
    z_stream stream{};
    // Raw deflate (no zlib header): a ZIP entry holds the bare stream.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      Fail("the compressor cannot be set up (out of memory)");
      return;
    }
    Probe probe;
    if (!probe.ready) {
      deflateEnd(&stream);
      Fail("the compressor cannot be set up (out of memory)");
      return;
    }
    std::vector<std::uint8_t> plain(segmentBytes_);
    std::vector<std::uint8_t> packed(deflateBound(&stream, segmentBytes_) + 16);
    for (;;) {
      std::size_t index;
      {
        std::lock_guard lock(mutex_);
        if (Failed() || nextToTake_ == segments_) break;
        index = nextToTake_++;
      }
      const std::uint64_t start = std::uint64_t{index} * segmentBytes_;
      const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(segmentBytes_, dataBytes_ - start));
      if (!posix::ReadAllAt(input_, std::span(plain.data(), length), static_cast<off_t>(start))) {
        Fail("its input cannot be read to its end (it changed while the archive was made?)");
        break;
      }
      const bool last = index + 1 == segments_;
      deflateReset(&stream);
      // Stored blocks for what will not shrink: the compressor would spend
      // as long on random bytes as on text and win nothing.
      if (deflateParams(&stream, Incompressible(probe, std::span(plain.data(), length)) ? Z_NO_COMPRESSION
                                                                                        : Z_DEFAULT_COMPRESSION,
                        Z_DEFAULT_STRATEGY) != Z_OK) {
        Fail("the compressor cannot be set up (out of memory)");
        break;
      }
      stream.next_in = plain.data();
      stream.avail_in = length;
      stream.next_out = packed.data();
      stream.avail_out = static_cast<uInt>(packed.size());
      // A fresh compressor refers to nothing before the segment; the full
      // flush ends it on a byte boundary with the stream still open, so the
      // next segment's blocks follow as if one compressor had written all.
      const int status = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
      if ((last ? status != Z_STREAM_END : status != Z_OK) || stream.avail_in != 0 ||
          stream.avail_out == 0) {
        Fail("the compressor failed on it");
        break;
      }
      const std::size_t packedBytes = packed.size() - stream.avail_out;
      const auto segmentCrc = static_cast<std::uint32_t>(crc32(0, plain.data(), length));

      std::unique_lock lock(mutex_);
      turn_.wait(lock, [&] { return nextToWrite_ == index || Failed(); });
      if (Failed()) break;
      if (const int error = posix::WriteAll(output_, std::span(packed.data(), packedBytes)); error != 0) {
        writeError_ = error;
        turn_.notify_all();
        break;
      }
      compressedBytes_[index] = static_cast<std::uint32_t>(packedBytes);
      sums_.crc = static_cast<std::uint32_t>(crc32_combine(sums_.crc, segmentCrc, static_cast<z_off_t>(length)));
      sums_.compressedBytes += packedBytes;
      sums_.uncompressedBytes += length;
      ++nextToWrite_;
      turn_.notify_all();
    }
    deflateEnd(&stream);
  }

  void Fail(const std::string& what) {
    std::lock_guard lock(mutex_);
    if (!Failed()) problem_ = what;
    turn_.notify_all();
  }
  bool Failed() const { return !problem_.empty() || writeError_ != 0; }

  const int input_;
  const int output_;
  const std::uint64_t dataBytes_;
  const std::uint32_t segmentBytes_;
  const std::size_t segments_;
  std::vector<std::uint32_t> compressedBytes_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t nextToTake_ = 0;
  std::size_t nextToWrite_ = 0;
  EntrySums sums_;
  std::string problem_;
  int writeError_ = 0;
};

unsigned ThreadCount(const SegmentedZipOptions& options, std::size_t segments) {
  unsigned threads = options.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u,
                                         SegmentedZipOptions::kMostCompressingThreads);
  return static_cast<unsigned>(std::clamp<std::size_t>(segments, 1, threads));
}

}  // namespace

std::uint32_t ArchiveDosDateTime() {
  // Held to the last time a DOS date holds; the earliest is ArchiveTime's.
  constexpr std::time_t kLastDosSecond = 4354819198;  // 2107-12-31 23:59:58 UTC
  const std::time_t held = std::min(ArchiveTime(), kLastDosSecond);
  std::tm utc{};
  gmtime_r(&held, &utc);
  const auto date = static_cast<std::uint32_t>(((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  const auto time = static_cast<std::uint32_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  return date << 16 | time;
}

void WriteSegmentedZip(const std::filesystem::path& zipPath, const std::string& entryName,
                       const std::filesystem::path& dataFile, const SegmentedZipOptions& options) {
  const std::uint32_t dosDateTime = ArchiveDosDateTime();
  if (options.segmentBytes < zipseg::kSmallestSegmentBytes || options.segmentBytes > zipseg::kLargestSegmentBytes)
    throw PackError("the segment size " + std::to_string(options.segmentBytes) + " is outside the bounds an extractor accepts");

  const posix::UniqueFd input(open(dataFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!input.valid() || fstat(input.get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw PackError(QuotedName(dataFile.string()) + " cannot be opened for the ZIP archive: " + SystemReason());
  const auto dataBytes = static_cast<std::uint64_t>(info.st_size);
  // Deflate can grow data it cannot shrink, so the archive's size is checked
  // on the bound, not on the input alone.
  const std::uint64_t segments = (dataBytes + options.segmentBytes - 1) / options.segmentBytes;
  if (segments * zipseg::LargestCompressedSegment(options.segmentBytes) + 64 * 1024 > kLargestZipSize) {
    throw PackError(QuotedName(dataFile.string()) + " holds " + std::to_string(dataBytes) +
                    " bytes, too many for the ZIP archive the installer unpacks (at most about 4 GiB); "
                    "make the plus edition smaller");
  }

  OutputFile output(zipPath, 0644);
  Bytes placeholder;
  LocalHeader(placeholder, entryName, dosDateTime, {});
  output.Write(placeholder.get());

  EntrySums sums;
  zipseg::SegmentTable table;
  table.segmentBytes = options.segmentBytes;
  if (dataBytes > 0) {
    SegmentPipeline pipeline(input.get(), output.fd(), dataBytes, options.segmentBytes);
    const std::string problem = pipeline.Run(ThreadCount(options, static_cast<std::size_t>(segments)));
    if (pipeline.writeError() != 0) ThrowWriteError(zipPath, pipeline.writeError());
    if (!problem.empty())
      throw PackError(QuotedName(dataFile.string()) + " cannot be put into the ZIP archive: " + problem);
    sums = pipeline.sums();
    table.compressedBytes = pipeline.compressedBytes();
  } else {
    // An empty entry is one final empty block, as any compressor writes it.
    const std::uint8_t emptyStream[] = {0x03, 0x00};
    output.Write(emptyStream);
    sums.compressedBytes = sizeof emptyStream;
  }

  // A table an extractor would refuse is left out: the archive is then read
  // the ordinary way, in one stream.
  const std::vector<std::uint8_t> segmentField =
      dataBytes > 0 && zipseg::TableFitsEntry(table, sums.compressedBytes, sums.uncompressedBytes)
          ? zipseg::EncodeSegmentField(table)
          : std::vector<std::uint8_t>{};
  Bytes directory;
  CentralDirectory(directory, entryName, dosDateTime, sums, segmentField);
  output.Write(directory.get());
  Bytes header;
  LocalHeader(header, entryName, dosDateTime, sums);
  if (const int error = posix::WriteAllAt(output.fd(), header.get(), 0); error != 0) ThrowWriteError(zipPath, error);
  output.Commit();
}

}  // namespace qel::pack
