// Inflating a segmented entry on several threads: the same bytes at their
// places whatever the threads, the entry's CRC-32 joined from the segments',
// and each way it fails told apart: damaged data (the caller then reads the
// entry the ordinary way) from a disk or memory that refuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tools/zip_segments/zip_fixture.h"
#include "zip_segments/segment_inflation.h"

namespace qel::zipseg {
namespace {

class ZlibInflater final : public SegmentInflater {
 public:
  ZlibInflater() { inflateInit2(&stream_, -MAX_WBITS); }
  ~ZlibInflater() override { inflateEnd(&stream_); }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  bool Inflate(std::span<const std::uint8_t> packed, std::span<std::uint8_t> plain) override {
    inflateReset(&stream_);
    stream_.next_in = const_cast<Bytef*>(packed.data());
    stream_.avail_in = static_cast<uInt>(packed.size());
    stream_.next_out = plain.data();
    stream_.avail_out = static_cast<uInt>(plain.size());
    return inflate(&stream_, Z_FINISH) == Z_STREAM_END && stream_.avail_in == 0 && stream_.avail_out == 0;
  }
  std::uint32_t Crc32(std::span<const std::uint8_t> plain) override {
    return static_cast<std::uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size())));
  }

 private:
  z_stream stream_{};
};

// The archive is the segments behind a few bytes of something else; the
// entry goes into out.
struct Inflation {
  std::string archive;
  SegmentedEntry entry;
  std::string out;
  std::vector<std::uint64_t> writes;  // the offsets written, in the order of the writes
  std::mutex writing;

  explicit Inflation(const test::SegmentedData& data) : archive("local header" + data.packed) {
    entry = SegmentedEntry{"qel62pls.cab", static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.plain.data()),
                                                                         static_cast<uInt>(data.plain.size()))),
                           data.packed.size(), data.plain.size(), 12, data.table};
  }

  SegmentedInflation How() {
    return SegmentedInflation{
        .read = test::ReaderOf(archive),
        .newInflater = []() -> std::unique_ptr<SegmentInflater> { return std::make_unique<ZlibInflater>(); },
        .combineCrc32 = [](std::uint32_t first, std::uint32_t second, std::uint64_t bytes) {
          return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(bytes)));
        },
        .write = [this](std::span<const std::uint8_t> plain, std::uint64_t offset, std::string&) {
          const std::lock_guard lock(writing);
          if (out.size() < offset + plain.size()) out.resize(offset + plain.size());
          std::memcpy(out.data() + offset, plain.data(), plain.size());
          writes.push_back(offset);
          return true;
        },
    };
  }
};

const test::SegmentedData kData = test::DeflateInSegments(test::TextOf(300000), 16 * 1024);

TEST(SegmentInflationTest, EveryThreadCountGivesTheSameBytes) {
  ASSERT_EQ(kData.table.compressedBytes.size(), 19u);
  for (const unsigned threads : {1u, 3u, 8u, 40u}) {
    Inflation inflation(kData);
    const SegmentedOutcome outcome = InflateSegments(inflation.entry, inflation.How(), threads);
    EXPECT_TRUE(outcome.written) << threads << ": " << outcome.why;
    EXPECT_TRUE(inflation.out == kData.plain) << threads;
    EXPECT_EQ(inflation.writes.size(), 19u) << "each segment written once";
  }
}

TEST(SegmentInflationTest, TheJoinedCrcMustBeTheEntrys) {
  Inflation inflation(kData);
  inflation.entry.crc ^= 0x80;
  const SegmentedOutcome outcome = InflateSegments(inflation.entry, inflation.How(), 4);
  EXPECT_FALSE(outcome.written);
  EXPECT_TRUE(outcome.damaged);
  EXPECT_EQ(outcome.why, "its data do not match their CRC");
}

// Sizes that still add up, but a segment no longer ends where its table
// says. One thread takes the segments in order, so the first to fail is named.
TEST(SegmentInflationTest, ASegmentThatDoesNotEndWhereItsTableSaysIsDamage) {
  Inflation inflation(kData);
  --inflation.entry.table.compressedBytes[6];
  ++inflation.entry.table.compressedBytes[7];
  const SegmentedOutcome outcome = InflateSegments(inflation.entry, inflation.How(), 1);
  EXPECT_FALSE(outcome.written);
  EXPECT_TRUE(outcome.damaged);
  EXPECT_NE(outcome.why.find("(segment 7 of 19)"), std::string::npos) << outcome.why;
}

TEST(SegmentInflationTest, AnArchiveCutShortIsDamage) {
  Inflation inflation(kData);
  inflation.archive.resize(inflation.archive.size() - 100);
  const SegmentedOutcome outcome = InflateSegments(inflation.entry, inflation.How(), 4);
  EXPECT_TRUE(outcome.damaged);
  EXPECT_NE(outcome.why.find("cannot be read from the archive"), std::string::npos) << outcome.why;
}

// What the disk or the memory refuses is no damage: reading the entry again
// another way would not help.
TEST(SegmentInflationTest, ARefusedWriteOrNoMemoryStopsTheEntryWithoutCallingItDamaged) {
  Inflation full(kData);
  SegmentedInflation how = full.How();
  int writes = 0;
  how.write = [&writes](std::span<const std::uint8_t>, std::uint64_t, std::string& why) {
    if (++writes < 3) return true;
    why = "no space left";
    return false;
  };
  SegmentedOutcome outcome = InflateSegments(full.entry, how, 1);
  EXPECT_FALSE(outcome.written);
  EXPECT_FALSE(outcome.damaged);
  EXPECT_EQ(outcome.why, "no space left");
  EXPECT_EQ(writes, 3) << "no segment is written after the refusal";

  Inflation starved(kData);
  how = starved.How();
  how.newInflater = []() -> std::unique_ptr<SegmentInflater> { return nullptr; };
  outcome = InflateSegments(starved.entry, how, 4);
  EXPECT_FALSE(outcome.written);
  EXPECT_FALSE(outcome.damaged);
  EXPECT_EQ(outcome.why, "there is not memory enough to inflate it");
}

TEST(SegmentInflationTest, NoMoreThreadsThanSegmentsCoresOrTheBound) {
  EXPECT_EQ(InflatingThreads(0), 1u);
  EXPECT_EQ(InflatingThreads(1), 1u);
  for (const std::size_t segments : {2u, 7u, 1000u}) {
    const unsigned threads = InflatingThreads(segments);
    EXPECT_GE(threads, 1u);
    EXPECT_LE(threads, segments);
    EXPECT_LE(threads, kMostInflatingThreads);
    EXPECT_LE(threads, std::max(1u, std::thread::hardware_concurrency()));
  }
}

}  // namespace
}  // namespace qel::zipseg
