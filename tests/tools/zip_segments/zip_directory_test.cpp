// The kit's ZIP reader on archives built field by field: the end record
// found behind any comment the format allows (Zip64 too, with a
// self-extractor's stub in front), the central headers walked one by one
// whatever the directory's size, each refusal of a directory that cannot be
// trusted, and the local header checked against its central one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/zip_segments/zip_fixture.h"
#include "zip_segments/zip_directory.h"

namespace qel::zipseg {
namespace {

using test::BuildArchive;
using test::BuiltArchive;
using test::FixtureArchive;
using test::ReaderOf;
using test::StoredEntry;

// Shared by most tests below, which copy it before they change anything. The data are 16 and 3
// bytes long and the names 9 and 14, so the second local header begins at 30 + 9 + 16 = 55.
const FixtureArchive kTwoFiles{{StoredEntry("first.txt", "the first file\r\n"), StoredEntry("sub/second.txt", "2\r\n")}};

// Only finds the directory by its end record; damage inside the headers shows later, when
// CentralDirectoryReader walks them.
std::optional<CentralDirectoryPlace> Locate(const std::string& bytes, std::string& why) {
  return LocateCentralDirectory(ReaderOf(bytes), bytes.size(), why);
}

// Every entry of a sound archive; a failure when it is not sound.
std::vector<CentralEntry> ReadAll(const std::string& bytes) {
  std::string why;
  const std::optional<CentralDirectoryPlace> place = Locate(bytes, why);
  EXPECT_TRUE(place.has_value()) << why;
  if (!place) return {};
  const ReadAt read = ReaderOf(bytes);
  CentralDirectoryReader directory(read, *place);
  std::vector<CentralEntry> entries;
  // Next returns false at the end of the directory and at damage alike, so problem() has to be
  // asked after the loop to tell the two apart. The one entry is filled anew in each round and
  // copied into the list.
  for (CentralEntry entry; directory.Next(entry);) entries.push_back(entry);
  EXPECT_EQ(directory.problem(), "");
  return entries;
}

// --- The end record ---------------------------------------------------------------

TEST(ZipEndRecordTest, GivesTheDirectoryOfAPlainArchive) {
  const BuiltArchive built = BuildArchive(kTwoFiles);
  std::string why;
  const std::optional<CentralDirectoryPlace> place = Locate(built.bytes, why);
  ASSERT_TRUE(place.has_value()) << why;
  EXPECT_EQ(place->offset, built.directory);
  // Without Zip64 the directory reaches right up to the end record, so its size is the distance
  // between the two.
  EXPECT_EQ(place->bytes, built.endRecord - built.directory);
  EXPECT_EQ(place->entries, 2u);
  EXPECT_EQ(place->shift, 0u);
}

// A comment may hold the signature itself; only a record whose comment
// reaches exactly to the end of the file is the end record.
TEST(ZipEndRecordTest, IsFoundBehindTheLongestCommentAndNotInsideOne) {
  // The second comment starts with a false record: its length field, at offset 20, is zero, yet 48
  // - 22 = 26 bytes still follow. The third ends with one of exactly 22 bytes, whose length field
  // reads 0x0101 = 257 where nothing follows. Neither reaches exactly to the end of the file, so
  // the search has to go on to the real record in front of them.
  for (const std::string& comment :
       {std::string(0xFFFF, 'c'), std::string("PK\x05\x06", 4) + std::string(40, '\0') + "tail",
        std::string(100, 'x') + std::string("PK\x05\x06", 4) + std::string(18, '\x01')}) {
    FixtureArchive archive = kTwoFiles;
    archive.comment = comment;
    const BuiltArchive built = BuildArchive(archive);
    std::string why;
    const std::optional<CentralDirectoryPlace> place = Locate(built.bytes, why);
    ASSERT_TRUE(place.has_value()) << why;
    EXPECT_EQ(place->offset, built.directory) << comment.size();
  }
  // One byte more of comment than the format allows: that record is not found.
  FixtureArchive archive = kTwoFiles;
  // The length field can say no more than 65,535, but with the added byte 65,536 follow the
  // record, so its comment ends one byte short of the file's end.
  archive.comment = std::string(0xFFFF, 'c');
  std::string bytes = BuildArchive(archive).bytes + "x";
  std::string why;
  EXPECT_FALSE(Locate(bytes, why).has_value());
}

TEST(ZipEndRecordTest, TheZip64RecordGivesTheNumbersAtTheirMarkers) {
  FixtureArchive archive = kTwoFiles;
  archive.zip64EndRecord = true;
  const BuiltArchive built = BuildArchive(archive);
  std::string why;
  const std::optional<CentralDirectoryPlace> place = Locate(built.bytes, why);
  ASSERT_TRUE(place.has_value()) << why;
  EXPECT_EQ(place->offset, built.directory);
  EXPECT_EQ(place->entries, 2u);
  // The walk also tests the directory's size, which is not compared above because the Zip64
  // records lie between the directory and the end record: too small or too large a size would
  // leave a problem behind.
  EXPECT_EQ(ReadAll(built.bytes).size(), 2u);
}

// A self-extracting archive: a program in front of it, every offset the
// archive records counted from the archive's own start.
TEST(ZipEndRecordTest, BytesInFrontOfTheArchiveShiftEveryOffset) {
  FixtureArchive archive = kTwoFiles;
  archive.stub = std::string(5000, 'M');
  const BuiltArchive built = BuildArchive(archive);
  std::string why;
  const std::optional<CentralDirectoryPlace> place = Locate(built.bytes, why);
  ASSERT_TRUE(place.has_value()) << why;
  // The shift is the difference between where the directory really lies and where the end record
  // says it does: here the 5,000 bytes of the stub.
  EXPECT_EQ(place->shift, 5000u);
  const std::vector<CentralEntry> entries = ReadAll(built.bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].localHeaderOffset, built.localHeaders[1]);
  const std::optional<std::uint64_t> data = CheckLocalHeader(ReaderOf(built.bytes), *place, entries[1], why);
  ASSERT_TRUE(data.has_value()) << why;
  // The data offset counts from the start of the file, stub included, since it indexes the bytes
  // directly: 5000 + 55 + 30 + 14 = 5099.
  EXPECT_EQ(built.bytes.substr(*data, 3), "2\r\n");
}

// Info-ZIP's zip 3.0 writes exactly 65,535 entries with the count at its
// Zip64 marker and no Zip64 record: the headers are counted by walking the
// directory to its end, however many it holds.
TEST(ZipEndRecordTest, ACountAtItsMarkerWithoutZip64IsCountedByWalkingTheDirectory) {
  // 65,535 is 0xFFFF, the very value that serves as the Zip64 marker, so this count cannot be told
  // from a marker by its value. The entries are empty to keep the archive small.
  FixtureArchive archive;
  for (int i = 0; i < 65535; ++i) archive.entries.push_back(StoredEntry("d" + std::to_string(i % 64) + "/f" + std::to_string(i), ""));
  const BuiltArchive built = BuildArchive(archive);
  // Offsets 8 and 10 of the end record hold the entries on this disk and in all; both stand at the
  // marker.
  ASSERT_EQ(built.bytes.substr(built.endRecord + 8, 4), "\xFF\xFF\xFF\xFF");
  std::string why;
  const std::optional<CentralDirectoryPlace> place = Locate(built.bytes, why);
  ASSERT_TRUE(place.has_value()) << why;
  // With counted false the reader cannot stop at a number of entries; the directory's size alone
  // tells it where to end.
  EXPECT_FALSE(place->counted);
  const std::vector<CentralEntry> entries = ReadAll(built.bytes);
  ASSERT_EQ(entries.size(), 65535u);
  // The last index is 65534, and 65534 % 64 = 62, hence the folder d62.
  EXPECT_EQ(entries.back().name, "d62/f65534");

  // The marker over fewer headers: those there are; a damaged one is still damage.
  std::string few = BuildArchive(kTwoFiles).bytes;
  // An end record without a comment is 22 bytes long, so it starts that far from the end.
  const std::size_t end = few.size() - 22;
  test::Put16At(few, end + 8, 0xFFFF);
  test::Put16At(few, end + 10, 0xFFFF);
  EXPECT_EQ(ReadAll(few).size(), 2u);
  // Building the same archive again gives the same positions, and the patches to the counts moved
  // nothing. The byte hit is the first of the second header's signature.
  few[BuildArchive(kTwoFiles).centralHeaders[1]] = 'X';
  const std::optional<CentralDirectoryPlace> damaged = Locate(few, why);
  // The place is still found, because the damage lies in a header and not in the end record.
  ASSERT_TRUE(damaged.has_value());
  const ReadAt read = ReaderOf(few);
  CentralDirectoryReader directory(read, *damaged);
  CentralEntry entry;
  EXPECT_TRUE(directory.Next(entry));
  EXPECT_FALSE(directory.Next(entry));
  EXPECT_EQ(directory.problem(), "central header 2 has no signature");
}

// More entries than 16 bits count: the Zip64 end record counts them.
TEST(ZipEndRecordTest, SeventyThousandEntriesAreCountedByTheZip64Record) {
  FixtureArchive archive;
  for (int i = 0; i < 70000; ++i) archive.entries.push_back(StoredEntry("f" + std::to_string(i), "x"));
  archive.zip64EndRecord = true;
  const BuiltArchive built = BuildArchive(archive);
  std::string why;
  const std::optional<CentralDirectoryPlace> place = Locate(built.bytes, why);
  ASSERT_TRUE(place.has_value()) << why;
  // Unlike the marker without a Zip64 record above, the number here is a real count, and the
  // reader holds the directory to it.
  EXPECT_TRUE(place->counted);
  EXPECT_EQ(place->entries, 70000u);
  EXPECT_EQ(ReadAll(built.bytes).size(), 70000u);
}

struct EndRecordDamage {
  const char* label;
  // Patches a copy of the finished archive; built gives the positions of the intact one, so they
  // hold as long as nothing in front of them is removed or inserted.
  void (*damage)(std::string& bytes, const BuiltArchive& built);
  // A part of the expected reason, looked for with find, so the wording around it may change.
  const char* why;
};

void PrintTo(const EndRecordDamage& c, std::ostream* out) { *out << c.label; }

class ZipEndRecordDamageTest : public ::testing::TestWithParam<EndRecordDamage> {};

TEST_P(ZipEndRecordDamageTest, NoDirectoryIsGiven) {
  const BuiltArchive built = BuildArchive(kTwoFiles);
  std::string bytes = built.bytes;
  GetParam().damage(bytes, built);
  std::string why;
  EXPECT_FALSE(Locate(bytes, why).has_value());
  EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

// Offsets in the end record: 4 is the disk's number, 12 the directory's size, 16 its offset. The
// record has no comment, so cutting one byte leaves fewer than the 22 it needs. A marker in the
// offset is refused without a Zip64 record, while a count at its marker is accepted, because the
// headers can be counted but a missing offset is not made up.
INSTANTIATE_TEST_SUITE_P(
    Damage, ZipEndRecordDamageTest,
    ::testing::Values(
        EndRecordDamage{"CutShort", [](std::string& b, const BuiltArchive&) { b.resize(b.size() - 1); },
                        "has no end record"},
        EndRecordDamage{"TooShortForARecord", [](std::string& b, const BuiltArchive&) { b.resize(21); },
                        "has no end record"},
        EndRecordDamage{"LargerDirectory",
                        [](std::string& b, const BuiltArchive& a) { test::Put32At(b, a.endRecord + 12, 4000); },
                        "larger than the file"},
        EndRecordDamage{"SmallerDirectory",
                        [](std::string& b, const BuiltArchive& a) {
                          // A size one byte too small moves the computed start to directory + 1,
                          // which by arithmetic alone looks like a stub of one byte. It must be
                          // refused all the same and not be taken for a shift.
                          test::Put32At(b, a.endRecord + 12, static_cast<std::uint32_t>(a.endRecord - a.directory - 1));
                        },
                        "offset and size do not fit the file"},
        EndRecordDamage{"OffsetBeyondTheDirectory",
                        [](std::string& b, const BuiltArchive& a) {
                          // Here the recorded offset lies one byte behind the place the size
                          // gives. A stub can only move the directory further back in the file, so
                          // a negative shift is impossible.
                          test::Put32At(b, a.endRecord + 16, static_cast<std::uint32_t>(a.directory + 1));
                        },
                        "offset and size do not fit the file"},
        EndRecordDamage{"OneDiskOfSeveral", [](std::string& b, const BuiltArchive& a) { test::Put16At(b, a.endRecord + 4, 1); },
                        "split over several disks"},
        EndRecordDamage{"Zip64MarkerWithoutTheRecord",
                        [](std::string& b, const BuiltArchive& a) { test::Put32At(b, a.endRecord + 16, 0xFFFFFFFF); },
                        "needs a Zip64 end record, and there is none"}),
    [](const auto& param) { return std::string(param.param.label); });

// --- The central headers -------------------------------------------------------------

TEST(ZipCentralDirectoryTest, GivesEveryFieldOfEachHeaderInTheirOrder) {
  FixtureArchive archive = kTwoFiles;
  // The second entry gets values that differ from the first one's, so a field read from the wrong
  // header shows.
  archive.entries[1].madeBy = 20;
  archive.entries[1].externalAttributes = 0x21;
  archive.entries[1].flags = kUtf8NameFlag;
  // The length is given because the literal holds a zero byte: without it the string would end
  // after three bytes. The field has the ID 0x5455, a size of 1 and one byte of data.
  archive.entries[1].centralExtra = std::string("\x55\x54\x01\x00\x07", 5);
  const BuiltArchive built = BuildArchive(archive);
  const std::vector<CentralEntry> entries = ReadAll(built.bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "first.txt");
  EXPECT_EQ(entries[0].crc, archive.entries[0].crc);
  EXPECT_EQ(entries[0].compressedBytes, 16u);
  EXPECT_EQ(entries[0].uncompressedBytes, 16u);
  EXPECT_EQ(entries[0].localHeaderOffset, 0u);
  // The high 16 bits hold the Unix mode, here a regular file with the permissions 0644.
  EXPECT_EQ(entries[0].externalAttributes >> 16, 0100644u);
  EXPECT_EQ(entries[1].name, "sub/second.txt");
  EXPECT_EQ(entries[1].madeBy, 20);
  EXPECT_EQ(entries[1].flags, kUtf8NameFlag);
  EXPECT_EQ(entries[1].externalAttributes, 0x21u);
  EXPECT_EQ(entries[1].localHeaderOffset, built.localHeaders[1]);
  EXPECT_EQ(std::string(entries[1].extra.begin(), entries[1].extra.end()), archive.entries[1].centralExtra);
  const auto field = FindExtraField(entries[1].extra, 0x5455);
  ASSERT_TRUE(field.has_value());
  // The field comes back as its data alone, without the 4 bytes of ID and size.
  EXPECT_EQ(field->size(), 1u);
}

TEST(ZipCentralDirectoryTest, Zip64FieldsGiveTheSizesAndOffsetAtTheirMarkers) {
  FixtureArchive archive = kTwoFiles;
  // The values themselves stay small. With the header's own fields at their markers, the right
  // numbers can come only from the Zip64 extra field.
  for (test::FixtureEntry& entry : archive.entries) entry.zip64 = true;
  archive.zip64EndRecord = true;
  const BuiltArchive built = BuildArchive(archive);
  const std::vector<CentralEntry> entries = ReadAll(built.bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].compressedBytes, 3u);
  EXPECT_EQ(entries[1].uncompressedBytes, 3u);
  EXPECT_EQ(entries[1].localHeaderOffset, built.localHeaders[1]);
}

// A directory larger than the reader's buffer, with a header as large as the
// format allows among the others: every header comes out whole and in order.
TEST(ZipCentralDirectoryTest, ADirectoryLargerThanTheBufferIsReadHeaderByHeader) {
  // A header takes 46 bytes and a name of 69 to 72, so 5,000 of them make 588,890 bytes, and the
  // large extra field brings the directory to 654,425.
  FixtureArchive archive;
  for (int i = 0; i < 5000; ++i)
    archive.entries.push_back(StoredEntry("folder-" + std::string(60, 'n') + "/" + std::to_string(i), "x"));
  // The field's size 0xFFFB and its 4 bytes of header make 0xFFFF, the most that the 16-bit length
  // of an extra area can say.
  archive.entries[2500].centralExtra = "\x99\x99\xFB\xFF" + std::string(0xFFFB, 'e');
  const BuiltArchive built = BuildArchive(archive);
  // Keeps the test honest: with fewer or shorter names the directory could fit into one read, and
  // nothing would be tested of headers cut by the end of the buffer.
  ASSERT_GT(built.endRecord - built.directory, 2u * 256 * 1024);
  const std::vector<CentralEntry> entries = ReadAll(built.bytes);
  ASSERT_EQ(entries.size(), archive.entries.size());
  // A sample of names from both sides of the large header: 2495 is the last in front of it, 2994
  // the first behind it.
  for (std::size_t i = 0; i < entries.size(); i += 499) EXPECT_EQ(entries[i].name, archive.entries[i].name) << i;
  EXPECT_EQ(entries[2500].extra.size(), 0xFFFFu);
  EXPECT_EQ(entries[4999].localHeaderOffset, built.localHeaders[4999]);
}

struct DirectoryDamage {
  const char* label;
  // Must leave the end record's offset and size alone, since the test expects Locate to succeed
  // and the reader to meet the damage.
  void (*damage)(std::string& bytes, const BuiltArchive& built);
  std::size_t entriesBefore;  // the headers handed out before the damage is met
  const char* why;
};

void PrintTo(const DirectoryDamage& c, std::ostream* out) { *out << c.label; }

class ZipCentralDirectoryDamageTest : public ::testing::TestWithParam<DirectoryDamage> {};

TEST_P(ZipCentralDirectoryDamageTest, StopsThereAndSaysWhy) {
  const BuiltArchive built = BuildArchive(kTwoFiles);
  std::string bytes = built.bytes;
  GetParam().damage(bytes, built);
  std::string why;
  const std::optional<CentralDirectoryPlace> place = Locate(bytes, why);
  ASSERT_TRUE(place.has_value()) << why;
  const ReadAt read = ReaderOf(bytes);
  CentralDirectoryReader directory(read, *place);
  std::size_t handedOut = 0;
  // Headers in front of the damage are still handed out, so a caller must not take the entries it
  // got for the whole directory before it has looked at problem().
  for (CentralEntry entry; directory.Next(entry);) ++handedOut;
  EXPECT_EQ(handedOut, GetParam().entriesBefore);
  EXPECT_NE(directory.problem().find(GetParam().why), std::string::npos) << directory.problem();
  CentralEntry entry;
  EXPECT_FALSE(directory.Next(entry)) << "a damaged directory stays damaged";
}

// Offsets in a central header: 20 is the compressed size, 28 the name's length, 34 the disk, 42
// the local header's offset. The two miscounts change only the total at offset 10 of the end
// record and leave the 2 at offset 8, so it is the total that the reader goes by. With a count of
// 1 it hands out one entry and then finds bytes left over.
INSTANTIATE_TEST_SUITE_P(
    Damage, ZipCentralDirectoryDamageTest,
    ::testing::Values(
        DirectoryDamage{"SecondSignature", [](std::string& b, const BuiltArchive& a) { b[a.centralHeaders[1]] = 'X'; },
                        1, "central header 2 has no signature"},
        DirectoryDamage{"MoreCountedThanThere",
                        [](std::string& b, const BuiltArchive& a) { test::Put16At(b, a.endRecord + 10, 3); }, 2,
                        "central header 3 runs past the end of its central directory"},
        DirectoryDamage{"FewerCountedThanThere",
                        [](std::string& b, const BuiltArchive& a) { test::Put16At(b, a.endRecord + 10, 1); }, 1,
                        "holds more than its end record counts"},
        DirectoryDamage{"NameRunsPastTheDirectory",
                        [](std::string& b, const BuiltArchive& a) { test::Put16At(b, a.centralHeaders[1] + 28, 200); }, 1,
                        "central header 2 runs past the end"},
        DirectoryDamage{"AnotherDisk", [](std::string& b, const BuiltArchive& a) { test::Put16At(b, a.centralHeaders[0] + 34, 2); },
                        0, "central header 1 names another disk"},
        DirectoryDamage{"Zip64MarkerWithoutItsField",
                        [](std::string& b, const BuiltArchive& a) { test::Put32At(b, a.centralHeaders[0] + 20, 0xFFFFFFFF); },
                        0, "central header 1 lacks the Zip64 sizes it announces"},
        DirectoryDamage{"EntryBehindTheDirectory",
                        [](std::string& b, const BuiltArchive& a) {
                          // The offset equals the directory's start, so equality is already
                          // refused: an entry has to begin in front of the directory.
                          test::Put32At(b, a.centralHeaders[1] + 42, static_cast<std::uint32_t>(a.directory));
                        },
                        1, "central header 2 places its entry behind the central directory"}),
    [](const auto& param) { return std::string(param.param.label); });

// --- The local header against the central one --------------------------------------------

struct LocalCase {
  const char* label;
  // Works on the entry, so BuildArchive lays out all positions to suit; null leaves the entry as
  // it is.
  void (*prepare)(test::FixtureEntry& first);                      // before the archive is built
  // Patches finished bytes without moving any. Most cases touch the local header alone, which
  // makes it disagree with the central one; null leaves the archive sound.
  void (*damage)(std::string& bytes, const BuiltArchive& built);  // afterwards
  const char* why;  // empty: the header agrees
};

void PrintTo(const LocalCase& c, std::ostream* out) { *out << c.label; }

class ZipLocalHeaderTest : public ::testing::TestWithParam<LocalCase> {};

TEST_P(ZipLocalHeaderTest, AgreesWithTheCentralOneOrSaysHowItDoesNot) {
  // The entry under test is the first; the second one lies between it and the directory.
  FixtureArchive archive{{StoredEntry("first.txt", "the first file\r\n"), StoredEntry("last.txt", "last\r\n")}};
  if (GetParam().prepare != nullptr) GetParam().prepare(archive.entries[0]);
  const BuiltArchive built = BuildArchive(archive);
  std::string bytes = built.bytes;
  if (GetParam().damage != nullptr) GetParam().damage(bytes, built);
  std::string why;
  const std::optional<CentralDirectoryPlace> place = Locate(bytes, why);
  ASSERT_TRUE(place.has_value()) << why;
  const ReadAt read = ReaderOf(bytes);
  CentralDirectoryReader directory(read, *place);
  CentralEntry entry;
  ASSERT_TRUE(directory.Next(entry));
  const std::optional<std::uint64_t> data = CheckLocalHeader(read, *place, entry, why);
  if (std::string(GetParam().why).empty()) {
    ASSERT_TRUE(data.has_value()) << why;
    // The offset returned is that of the first data byte, behind the local name and the local
    // extra field. The entry is stored, so the bytes there are the fixture's data unchanged.
    EXPECT_EQ(bytes.substr(*data, entry.compressedBytes), archive.entries[0].data);
  } else {
    EXPECT_FALSE(data.has_value());
    // Compared whole, not by a part as in the tests above, so a change of wording in
    // CheckLocalHeader has to be made here too.
    EXPECT_EQ(why, GetParam().why);
  }
}

// The first entry's local header begins the file: its fields at their offsets.
INSTANTIATE_TEST_SUITE_P(
    Fields, ZipLocalHeaderTest,
    ::testing::Values(
        LocalCase{"Agrees", nullptr, nullptr, ""},
        LocalCase{"DataDescriptorZeros", [](test::FixtureEntry& e) { e.descriptor = true; }, nullptr, ""},
        LocalCase{"Zip64Sizes", [](test::FixtureEntry& e) { e.zip64 = true; }, nullptr, ""},
        // A local extra field longer than the first read of the header.
        LocalCase{"LongLocalExtra", [](test::FixtureEntry& e) { e.localExtra = "\x99\x99\xF4\x01" + std::string(500, 'l'); },
                  nullptr, ""},
        LocalCase{"NoSignature", nullptr, [](std::string& b, const BuiltArchive&) { b[0] = 'X'; },
                  "its local header is missing"},
        LocalCase{"OtherName", nullptr, [](std::string& b, const BuiltArchive&) { b[30] = 'F'; },
                  "the name in its local header differs from the central directory's"},
        LocalCase{"LongerName", nullptr, [](std::string& b, const BuiltArchive&) { test::Put16At(b, 26, 10); },
                  "the name in its local header differs from the central directory's"},
        LocalCase{"OtherMethod", nullptr, [](std::string& b, const BuiltArchive&) { test::Put16At(b, 8, 8); },
                  "its local header gives another method or encryption than the central directory"},
        LocalCase{"Encrypted", nullptr, [](std::string& b, const BuiltArchive&) { test::Put16At(b, 6, 1); },
                  "its local header gives another method or encryption than the central directory"},
        LocalCase{"OtherCrc", nullptr, [](std::string& b, const BuiltArchive&) { b[14] ^= 1; },
                  "its local header gives other sizes or another CRC than the central directory"},
        LocalCase{"OtherSize", nullptr, [](std::string& b, const BuiltArchive&) { b[22] ^= 1; },
                  "its local header gives other sizes or another CRC than the central directory"},
        // The descriptor flag excuses zeros only, not other numbers.
        LocalCase{"DescriptorFlagWithOtherNumbers", [](test::FixtureEntry& e) { e.flags = zipseg::kDataDescriptorFlag; },
                  [](std::string& b, const BuiltArchive&) { b[18] ^= 1; },
                  "its local header gives other sizes or another CRC than the central directory"},
        LocalCase{"DataIntoTheDirectory", nullptr,
                  [](std::string& b, const BuiltArchive& built) {
                    // The data begin at 30 + 9 = 39 and the directory at 99, so a size of 60 would
                    // just fit; 61 reaches one byte into the directory.
                    const auto bytes = static_cast<std::uint32_t>(built.directory - 30 - 9 + 1);
                    // Both sizes are changed in both headers. If only the local ones were, the
                    // entry would be refused for sizes that differ, before its reach is judged.
                    for (const std::size_t at : {std::size_t{18}, std::size_t{22}, built.centralHeaders[0] + 20,
                                                 built.centralHeaders[0] + 24})
                      test::Put32At(b, at, bytes);
                  },
                  "its data run into the central directory"},
        LocalCase{"HeaderIntoTheDirectory", nullptr,
                  [](std::string& b, const BuiltArchive& built) {
                    // Only the length of the local extra field changes. It may differ from the
                    // central one, so that alone is no fault, but the header would now end at 30 +
                    // 9 + 99 = 138, behind the directory's start at 99.
                    test::Put16At(b, 28, static_cast<std::uint32_t>(built.directory));
                  },
                  "its local header runs into the central directory"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(ZipExtraFieldTest, FindsTheFirstFieldOfItsIdInAWellFormedArea) {
  // The literal is split because \x00 followed by "ab" would be read as one longer hex escape, and
  // its length is given because it holds zero bytes: 6 for the first field and 5 for each of the
  // two of ID 0x5351.
  const std::string area = std::string("\x01\x00\x02\x00" "ab" "\x51\x53\x01\x00" "x" "\x51\x53\x01\x00" "y", 16);
  const std::vector<std::uint8_t> bytes(area.begin(), area.end());
  const auto field = FindExtraField(bytes, 0x5351);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(static_cast<char>((*field)[0]), 'x');
  EXPECT_FALSE(FindExtraField(bytes, 0x7075).has_value());
  // A field whose size runs past the area ends the search.
  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
  // The second field of this ID has lost its data byte, but the first is whole and lies in front
  // of the break, so it still counts.
  EXPECT_TRUE(FindExtraField(cut, 0x5351).has_value());
  // The first field claims 9 bytes where 5 are left. Among those 5 lies what looks like an empty
  // field of ID 0x5351; it must not be found, since the search may not look for an ID inside
  // another field's data.
  const std::vector<std::uint8_t> broken = {0x01, 0x00, 0x09, 0x00, 'a', 0x51, 0x53, 0x00, 0x00};
  EXPECT_FALSE(FindExtraField(broken, 0x5351).has_value());
}

}  // namespace
}  // namespace qel::zipseg
