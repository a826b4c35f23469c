// The room an upgrade takes at its peak, and the step-up archive's entries
// read from its central directory alone.
#include "core/upgrade_room.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/archive_directory.h"
#include "core/format.h"
#include "support/scratch_dir.h"
#include "support/zip_builder.h"

namespace qel {
namespace {

// Sizes in the cases are given around this block so that rounding shows: kBlock + 1 bytes take two
// blocks.
constexpr std::int64_t kBlock = 4096;

// Each write is given as {newBytes, oldBytes}, with 0 for a file that replaces nothing.
struct PeakCase {
  const char* label;
  std::vector<PlannedWrite> writes;
  std::int64_t peakWithoutMargin;
};

class PeakRoomTest : public ::testing::TestWithParam<PeakCase> {};

// The margin is the file system's; the peak is where the writes' order shows.
TEST_P(PeakRoomTest, HoldsTheTemporaryBesideTheOldFileAndFreesItAfter) {
  const PeakCase& c = GetParam();
  // The margin depends on the rounded total of the new files and on their number, not on their
  // order. Computing it from the same inputs and subtracting it leaves the peak alone, so a change
  // to what PeakRoomBytes passes to FileSystemMargin has to be made here too.
  std::int64_t total = 0;
  for (const PlannedWrite& write : c.writes) total += InWholeBlocks(write.newBytes, kBlock);
  const std::int64_t margin = FileSystemMargin(total, static_cast<std::int64_t>(c.writes.size()), kBlock);
  EXPECT_EQ(PeakRoomBytes(c.writes, kBlock) - margin, c.peakWithoutMargin);
}

// Room is counted from what is in use at the start. 10000 bytes round up to three blocks, held
// while the old three still stand, so the peak is 3. For the shrinking file, one block is added
// and ten are freed, leaving -9; the next ten reach only 1, so the peak stays at one block.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeakRoomTest,
    ::testing::Values(
        PeakCase{"OneByteTakesABlock", {{1, 0}}, kBlock},
        PeakCase{"NewFilesAddUp", {{kBlock, 0}, {kBlock + 1, 0}}, 3 * kBlock},
        // The new file is whole before the old one goes.
        PeakCase{"AReplacementHoldsBothAtOnce", {{10000, 10000}}, 3 * kBlock},
        PeakCase{"AReplacedFileFreesRoomForTheNext", {{2 * kBlock, 2 * kBlock}, {kBlock, 0}}, 2 * kBlock},
        // A file that shrinks frees room that later files use.
        PeakCase{"AShrinkingFileLeavesRoomBehind", {{100, 10 * kBlock}, {10 * kBlock, 0}}, kBlock},
        PeakCase{"ThePeakMayComeFirst", {{8 * kBlock, 0}, {kBlock, 9 * kBlock}}, 9 * kBlock}),
    [](const auto& param) { return std::string(param.param.label); });

// The margin is not subtracted here, so it too has to be zero for an empty list.
TEST(PeakRoomTest, NoWritesNeedNoRoom) { EXPECT_EQ(PeakRoomBytes({}, kBlock), 0); }

// The whole upgrade: records, the archive as long as the step-up file, what
// the extractor unpacks, the container's files at its size, the version file.
TEST(UpgradeWritesTest, CountsTheArchiveTheContainerAndItsFilesInOrder) {
  const std::vector<SizedName> records = {{"pkunzip.exe", 6000}, {"QEL62PLS.COD", 9000}};
  const std::vector<SizedName> entries = {{"qel62pls.cab", 20000}, {"readme.txt", 100}};
  // Only pkunzip.exe already stands in the directory, so only its write carries old bytes; 0 means
  // that nothing is replaced.
  const auto replaced = [](std::string_view name) -> std::int64_t { return name == "pkunzip.exe" ? 5000 : 0; };
  const std::vector<PlannedWrite> writes = UpgradeWrites(records, entries, replaced, kBlock);
  // The pairs are {newBytes, oldBytes}. The second 9000 is the archive, as long as QEL62PLS.COD;
  // the second 20000 stands for the files inside qel62pls.cab; the version file is charged one
  // whole block.
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {6000, 5000}, {9000, 0}, {9000, 0}, {20000, 0}, {100, 0}, {20000, 0}, {kBlock, 0}};
  ASSERT_EQ(writes.size(), expected.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].newBytes, expected[i].first) << i;
    EXPECT_EQ(writes[i].oldBytes, expected[i].second) << i;
  }
}

// --- The archive's central directory ------------------------------------------

ArchiveReader ReaderOf(const std::string& archive) {
  // The reader keeps its own copy of the archive and returns exactly count bytes. Those past the
  // end stay zero, so an overlong read does not fail here; the strict reader further down is what
  // catches one.
  return [archive](std::int64_t offset, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count && offset + static_cast<std::int64_t>(i) < static_cast<std::int64_t>(archive.size()); ++i) {
      bytes[i] = static_cast<std::uint8_t>(archive[static_cast<std::size_t>(offset) + i]);
    }
    return bytes;
  };
}

std::optional<std::vector<ArchiveEntry>> EntriesOf(const std::string& archive) {
  return ReadArchiveEntries(static_cast<std::int64_t>(archive.size()), ReaderOf(archive));
}

TEST(ArchiveDirectoryTest, ReadsEveryEntrysNameAndUncompressedSize) {
  // An archive comment follows the end record. With 300 bytes of it the 22-byte record starts 322
  // bytes before the end, so it has to be searched for and not just taken from the last 22 bytes.
  for (const std::string& comment : {std::string(), std::string(300, 'c')}) {
    const std::string zip = test::BuildRawZip({{"qel62pls.cab", std::string(70000, 'x')}, {"a.txt", "abc"}}, comment);
    const auto entries = EntriesOf(zip);
    ASSERT_TRUE(entries.has_value()) << comment.size();
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].name, "qel62pls.cab");
    EXPECT_EQ((*entries)[0].bytes, 70000);
    EXPECT_EQ((*entries)[1].name, "a.txt");
    EXPECT_EQ((*entries)[1].bytes, 3);
  }
}

TEST(ArchiveDirectoryTest, NoDirectoryNoEntries) {
  const std::string zip = test::BuildRawZip({{"qel62pls.cab", "data"}});
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not an archive", std::string(5000, 'z')},
      {"end record cut off", zip.substr(0, zip.size() - 10)},
      // The end record names a directory that holds no central header.
      {"directory overwritten", [&] {
         std::string spoilt = zip;
         // The first central header is found by its signature and one byte of that is changed. The
         // end record still points at the same place, so only a check of the header itself can
         // refuse the archive.
         const std::size_t central = spoilt.find("PK\x01\x02");
         spoilt[central + 2] = 'X';
         return spoilt;
       }()},
  };
  for (const auto& c : cases) EXPECT_FALSE(EntriesOf(c.bytes).has_value()) << c.label;
}

// The places the end records name come from the archive: one outside it is
// never read, whatever it says, and the archive has no entries.
TEST(ArchiveDirectoryTest, PlacesOutsideTheArchiveAreNeverRead) {
  // Writes the value low byte first in the given number of bytes and drops what does not fit:
  // little(1, 2) is 01 00.
  const auto little = [](std::uint64_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  // The fields add up to the fixed 22 bytes: signature, disk numbers, the entry count twice,
  // directory size, directory offset and a comment length of zero.
  const auto endRecord = [&little](std::uint64_t entries, std::uint64_t size, std::uint64_t offset) {
    return std::string("PK\x05\x06", 4) + little(0, 4) + little(entries, 2) + little(entries, 2) + little(size, 4) +
           little(offset, 4) + little(0, 2);
  };
  // The 20-byte locator stands directly before the end record. An entry count of 0xFFFF there
  // sends the reader to the Zip64 record, which this locator places far beyond the 82 bytes of the
  // archive.
  const std::string locatorFarAway = std::string("PK\x06\x07", 4) + little(0, 4) + little(0xFFFFFFFFFFFFULL, 8) + little(1, 4);
  // In the last case 0xFFFFFFF0 + 30 is 4294967310, which cut to 32 bits is 14 and would seem to
  // lie inside the 62-byte archive. The sum has to be made in a wider type or avoided.
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"a Zip64 record past the end", std::string(40, 'z') + locatorFarAway + endRecord(0xFFFF, 10, 0)},
      {"a directory past the end", std::string(40, 'z') + endRecord(1, 46, 0xFFFFFF00)},
      {"a directory whose end wraps around", std::string(40, 'z') + endRecord(1, 0xFFFFFFF0, 30)},
  };
  for (const auto& c : cases) {
    const auto archiveBytes = static_cast<std::int64_t>(c.bytes.size());
    const ArchiveReader strict = [&c, archiveBytes](std::int64_t offset, std::size_t count) {
      // The offset is compared with the length first, so the subtraction cannot go negative before
      // the cast to an unsigned type.
      EXPECT_TRUE(offset >= 0 && offset <= archiveBytes && count <= static_cast<std::size_t>(archiveBytes - offset))
          << c.label << ": read " << count << " bytes at " << offset;
      return ReaderOf(c.bytes)(offset, count);
    };
    EXPECT_FALSE(ReadArchiveEntries(archiveBytes, strict).has_value()) << c.label;
  }
}

TEST(ArchiveDirectoryTest, ReadsAZip64Archive) {
  const test::ScratchDir scratch;
  // The unnamed stream is closed at the end of this statement, so the file is complete before zip
  // reads it.
  std::ofstream(scratch.path() / "big.dat") << std::string(5000, 'b');
  const std::string command = "cd '" + scratch.path().string() + "' && zip -q -fz out.zip big.dat";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no zip with -fz here";
  std::ifstream in(scratch.path() / "out.zip", std::ios::binary);
  const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without this check an ordinary archive would pass the rest of the test and prove nothing about
  // Zip64.
  ASSERT_NE(zip.find("PK\x06\x06"), std::string::npos) << "zip -fz wrote no ZIP64 end record";
  const auto entries = EntriesOf(zip);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].bytes, 5000);
}

// The step-up file's bytes decode on their own, wherever a read begins.
TEST(ArchiveDirectoryTest, StepUpBytesDecodeFromAnyOffset) {
  // The odd 100 bytes make the last block a partial one.
  std::vector<std::uint8_t> archive(3 * kDecodeBlockBytes + 100);
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::vector<std::uint8_t> enciphered = archive;
  EncodeStepUpStream(enciphered, BuiltInStepUpKeyTables());
  // The reads begin at a block's start, just after it, on a block's last byte and inside the
  // second block; each runs to the end and so crosses block boundaries.
  for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, kDecodeBlockBytes - 1, kDecodeBlockBytes + 5}) {
    // Decoding works in place, so each offset gets its own copy of the enciphered bytes.
    std::vector<std::uint8_t> part(enciphered.begin() + static_cast<std::ptrdiff_t>(offset), enciphered.end());
    DecodeStepUpBytesAt(part, static_cast<std::int64_t>(offset), BuiltInStepUpKeyTables());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), archive.begin() + static_cast<std::ptrdiff_t>(offset)))
        << offset;
  }
}

}  // namespace
}  // namespace qel
