// The packer's segmented ZIP archive: a standard archive that other tools
// read, whose segments inflate on their own, written the same way whatever
// the threads or the input's file times; and the extractor's parallel path
// through it, with the same guarantees as its ordinary one.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pack/writer/record_writer.h"
#include "pack/writer/segmented_zip.h"
#include "support/case_names.h"
#include "support/scratch_dir.h"
#include "support/child_process.h"
#include "zip_segments/central_directory.h"

extern char** environ;

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using pack::SegmentedZipOptions;
using pack::WriteSegmentedZip;

constexpr std::uint32_t kSegment = 4096;  // the smallest a reader accepts: many segments from little data

// Runs of random bytes and of text, so that segments both shrink and do not.
std::string MixedBytes(std::size_t count, std::uint32_t seed = 19) {
  std::string bytes(count, '\0');
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = (i / 3000) % 2 == 0 ? static_cast<char>(state >> 24) : "ledger total "[i % 13];
  }
  return bytes;
}

// Sets SOURCE_DATE_EPOCH for the scope, or unsets it.
class SourceDateEpoch {
 public:
  explicit SourceDateEpoch(const char* value) {
    if (const char* old = std::getenv("SOURCE_DATE_EPOCH")) saved_ = old;
    if (value != nullptr) {
      setenv("SOURCE_DATE_EPOCH", value, 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }
  ~SourceDateEpoch() {
    if (saved_) {
      setenv("SOURCE_DATE_EPOCH", saved_->c_str(), 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }
  SourceDateEpoch(const SourceDateEpoch&) = delete;
  SourceDateEpoch& operator=(const SourceDateEpoch&) = delete;

 private:
  std::optional<std::string> saved_;
};

std::uint32_t U16At(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

zipseg::ReadAt MemoryReader(const std::string& archive) {
  return [&archive](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset + into.size() > archive.size()) return false;
    std::copy_n(archive.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
  };
}

// The archive's one segmented entry and where its data begin.
struct Found {
  zipseg::SegmentedEntry entry;
  std::uint64_t dataOffset = 0;
};

std::optional<Found> FindTheEntry(const std::string& archive) {
  const std::vector<zipseg::SegmentedEntry> entries =
      zipseg::FindSegmentedEntries(MemoryReader(archive), archive.size());
  if (entries.size() != 1) return std::nullopt;
  return Found{entries[0], entries[0].dataOffset};
}

// Raw inflate of bytes with a fresh inflater, as far as they go; the status
// is zlib's last.
struct Inflated {
  int status = Z_OK;
  std::string data;
};

Inflated RawInflate(std::string_view compressed) {
  z_stream stream{};
  inflateInit2(&stream, -15);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  Inflated result;
  std::vector<char> block(65536);
  do {
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    result.status = inflate(&stream, Z_SYNC_FLUSH);
    result.data.append(block.data(), block.size() - stream.avail_out);
  } while (result.status == Z_OK && stream.avail_in > 0);
  inflateEnd(&stream);
  return result;
}

class SegmentedZipTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& data, unsigned threads, const char* name = "in.bin",
                    std::uint32_t segmentBytes = kSegment) {
    WriteHostFile(name, data);
    SegmentedZipOptions options;
    options.segmentBytes = segmentBytes;
    options.threads = threads;
    WriteSegmentedZip("out.zip", "qel62pls.cab", name, options);
    return ReadHostFile("out.zip");
  }
  ScratchDir scratch_;
  SourceDateEpoch epoch_{nullptr};
};

TEST_F(SegmentedZipTest, EveryLengthIsOneStandardDeflateStreamWithTheRightCrc) {
  for (const std::size_t length : {std::size_t{1}, std::size_t{kSegment - 1}, std::size_t{kSegment},
                                   std::size_t{kSegment + 1}, std::size_t{37 * kSegment + 123}}) {
    SCOPED_TRACE(length);
    const std::string data = MixedBytes(length);
    const std::string archive = Write(data, 4);
    const std::optional<Found> found = FindTheEntry(archive);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->entry.table.compressedBytes.size(), (length + kSegment - 1) / kSegment);
    EXPECT_EQ(found->entry.crc, crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // One inflater over the whole entry, as any extractor reads it.
    const Inflated whole = RawInflate(std::string_view(archive).substr(
        static_cast<std::size_t>(found->dataOffset), static_cast<std::size_t>(found->entry.compressedBytes)));
    EXPECT_EQ(whole.status, Z_STREAM_END);
    EXPECT_TRUE(whole.data == data);
  }
}

TEST_F(SegmentedZipTest, EachSegmentInflatesOnItsOwnFromItsOffset) {
  const std::string data = MixedBytes(9 * kSegment + 700);
  const std::string archive = Write(data, 3);
  const std::optional<Found> found = FindTheEntry(archive);
  ASSERT_TRUE(found);
  std::uint64_t at = found->dataOffset;
  const std::size_t segments = found->entry.table.compressedBytes.size();
  for (std::size_t i = 0; i < segments; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t bytes = found->entry.table.compressedBytes[i];
    // A fresh inflater that sees only this segment: a reference back into
    // the segment before would fail it.
    const Inflated alone = RawInflate(std::string_view(archive).substr(static_cast<std::size_t>(at), bytes));
    EXPECT_EQ(alone.status, i + 1 == segments ? Z_STREAM_END : Z_OK);
    EXPECT_TRUE(alone.data == data.substr(i * kSegment, kSegment));
    if (i + 1 < segments) {
      // Ended by a full flush: the empty stored block on a byte boundary.
      EXPECT_EQ(archive.substr(static_cast<std::size_t>(at + bytes - 4), 4), std::string("\0\0\xFF\xFF", 4));
    }
    at += bytes;
  }
}

// Random bytes are stored rather than compressed, text is compressed, and
// the entry is one stream that any inflater reads, segment by segment too.
TEST_F(SegmentedZipTest, SegmentsThatWouldNotShrinkAreStored) {
  constexpr std::uint32_t kLarge = 256 * 1024;
  std::mt19937 generator(7);
  std::string data;
  for (std::uint32_t i = 0; i < kLarge; ++i) data += static_cast<char>(generator());
  for (std::uint32_t i = 0; i < kLarge; ++i) data += "ledger total "[i % 13];
  for (std::uint32_t i = 0; i < kLarge / 2; ++i) data += static_cast<char>(generator());
  const std::string archive = Write(data, 2, "in.bin", kLarge);
  const std::optional<Found> found = FindTheEntry(archive);
  ASSERT_TRUE(found);
  const std::vector<std::uint32_t>& sizes = found->entry.table.compressedBytes;
  ASSERT_EQ(sizes.size(), 3u);
  // A stored block costs 5 bytes for every 64 KiB, and the flush 5 more.
  EXPECT_LE(sizes[0], kLarge + 5 * (kLarge / 65536 + 2));
  EXPECT_LT(sizes[1], kLarge / 20);
  EXPECT_LE(sizes[2], kLarge / 2 + 5 * (kLarge / 65536 + 2));
  const Inflated whole = RawInflate(std::string_view(archive).substr(
      static_cast<std::size_t>(found->dataOffset), static_cast<std::size_t>(found->entry.compressedBytes)));
  EXPECT_EQ(whole.status, Z_STREAM_END);
  EXPECT_TRUE(whole.data == data);
  const Inflated first = RawInflate(std::string_view(archive).substr(static_cast<std::size_t>(found->dataOffset), sizes[0]));
  EXPECT_TRUE(first.data == data.substr(0, kLarge));
}

TEST_F(SegmentedZipTest, SameBytesWhateverTheThreadsAndTheInputsTimes) {
  const std::string data = MixedBytes(20 * kSegment + 5);
  const std::string one = Write(data, 1);
  fs::last_write_time("in.bin", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const std::string eight = Write(data, 8);
  EXPECT_TRUE(one == eight);
  EXPECT_TRUE(Write(data, 0, "other-name.bin") == one);
}

TEST_F(SegmentedZipTest, DatedBySourceDateEpochElseAFixedDateInUtc) {
  struct Case {
    const char* epoch;
    std::uint32_t date, time;
  };
  const Case cases[] = {
      {nullptr, (20 << 9) | (1 << 5) | 1, 0},  // the fixed date, 2000-01-01
      {"", (20 << 9) | (1 << 5) | 1, 0},
      {"981173106", (21 << 9) | (2 << 5) | 3, (4 << 11) | (5 << 5) | 3},  // 2001-02-03 04:05:06 UTC
      {"315532800", (0 << 9) | (1 << 5) | 1, 0},  // the first time a DOS date holds
      {"4354819198", (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch != nullptr ? c.epoch : "unset");
    const SourceDateEpoch epoch(c.epoch);
    const std::string archive = Write("some data", 1);
    const std::size_t central = archive.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    EXPECT_EQ(U16At(archive, 10), c.time);  // local header
    EXPECT_EQ(U16At(archive, 12), c.date);
    EXPECT_EQ(U16At(archive, central + 12), c.time);
    EXPECT_EQ(U16At(archive, central + 14), c.date);
  }
}

TEST_F(SegmentedZipTest, ASourceDateEpochThatIsNoZipTimeIsRefused) {
  for (const char* bad : {"yesterday", "12x", "-5", "0", "315532799", "4354819199", "99999999999"}) {
    const SourceDateEpoch epoch(bad);
    EXPECT_THROW(Write("data", 1), PackError) << bad;
  }
}

TEST_F(SegmentedZipTest, UnzipAndLibarchiveReadTheArchive) {
  const std::string data = MixedBytes(30 * kSegment + 99);
  Write(data, 4);
  const ProcessResult tested = RunProcess("/usr/bin/env", {"unzip", "-t", "out.zip"});
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  // The installer's extractor, once through libarchive alone: with the table
  // spoilt so that it no longer fits the entry, it reads the ordinary way.
  std::string archive = ReadHostFile("out.zip");
  const std::size_t table = archive.find(std::string("\x51\x53", 2), archive.rfind(std::string("PK\x01\x02", 4)));
  ASSERT_NE(table, std::string::npos);
  for (const bool spoilt : {false, true}) {
    SCOPED_TRACE(spoilt ? "table spoilt" : "table whole");
    if (spoilt) {
      archive[table + 4 + 16] ^= 0x01;  // the first segment's compressed size
      WriteHostFile("out.zip", archive);
      EXPECT_FALSE(FindTheEntry(archive));
    }
    fs::remove_all("x");
    fs::create_directory("x");
    const ProcessResult run = RunProcess(KitProgram("pkunzip.exe"), {"out.zip", "x"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadHostFile("x/qel62pls.cab") == data);
  }
}

// A damaged entry fails and leaves nothing: no new file, no temporary file,
// and a file of its name as it was, although pkunzip was told to replace it.
struct DamageCase {
  const char* label;
  std::size_t segment;  // whose bytes are changed; SIZE_MAX: the entry's CRC
};

using test::PrintTo;

class SegmentDamageTest : public SegmentedZipTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(SegmentDamageTest, FailsTheEntryAndLeavesNoFile) {
  const std::string data = MixedBytes(12 * kSegment + 1);
  std::string archive = Write(data, 4);
  const std::optional<Found> found = FindTheEntry(archive);
  ASSERT_TRUE(found);
  if (GetParam().segment == SIZE_MAX) {
    // In both headers: a reader that finds them apart refuses the entry
    // before its data.
    const std::size_t central = archive.rfind(std::string("PK\x01\x02", 4));
    archive[central + 16] ^= 0x40;
    archive[14] ^= 0x40;
  } else {
    std::uint64_t at = found->dataOffset;
    for (std::size_t i = 0; i < GetParam().segment; ++i) at += found->entry.table.compressedBytes[i];
    archive[static_cast<std::size_t>(at + found->entry.table.compressedBytes[GetParam().segment] / 2)] ^= 0x5A;
  }
  WriteHostFile("damaged.zip", archive);
  fs::create_directory("x");
  WriteHostFile("x/qel62pls.cab", "the old container");

  const ProcessResult run = RunProcess(KitProgram("pkunzip.exe"), {"-o", "damaged.zip", "x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"qel62pls.cab\" not extracted"), std::string::npos) << run.err;
  // Segments that do not inflate as their table says send the entry through
  // the ordinary reader, which finds the damage (bad deflate data or CRC).
  EXPECT_NE(run.err.find("get a fresh copy"), std::string::npos) << run.err;
  EXPECT_EQ(ListTree("x"), std::vector<std::string>{"qel62pls.cab"});
  EXPECT_EQ(ReadHostFile("x/qel62pls.cab"), "the old container");
}

INSTANTIATE_TEST_SUITE_P(
    Damage, SegmentDamageTest,
    ::testing::Values(DamageCase{"FirstSegment", 0}, DamageCase{"MiddleSegment", 6},
                      DamageCase{"LastSegment", 12}, DamageCase{"EntryCrc", SIZE_MAX}),
    [](const auto& param) { return std::string(param.param.label); });

// Peak resident memory of a program run to its end, in KiB.
long PeakKibOf(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// Files compared a block at a time, so that this process stays small.
bool SameFiles(const fs::path& a, const fs::path& b) {
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
      return false;
  }
  return left.eof() && right.eof();
}

TEST_F(SegmentedZipTest, TheExtractorsMemoryDoesNotGrowWithTheEntry) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under the address sanitizer the peak is its shadow memory, not the extractor's";
#endif
  // Segments of the packer's size, an entry far larger than every thread's
  // pair of segment buffers together. The input is written a block at a
  // time: a child's peak counts the memory of the process it was spawned
  // from, so this one must stay small.
  {
    std::ofstream out("in.bin", std::ios::binary);
    for (std::uint32_t block = 0; block < 96; ++block) {
      const std::string bytes = MixedBytes(1 << 20, block + 1);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  WriteSegmentedZip("big.zip", "qel62pls.cab", "in.bin");
  fs::create_directory("x");
  const long peak = PeakKibOf(KitProgram("pkunzip.exe").string(), {"big.zip", "x"});
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 40 * 1024) << "KiB";
  EXPECT_TRUE(SameFiles("x/qel62pls.cab", "in.bin"));
}

}  // namespace
}  // namespace qel::test
