// The spans of the entries against each other and the central directory:
// what any archiver writes never overlaps (data descriptors, Zip64, a
// self-extractor's stub, gaps, a directory in the reverse order, the
// packer's segmented entries), while a zip bomb of overlapping entries, two
// entries of one local header and data that run into the directory are
// found and named.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/zip_segments/zip_fixture.h"
#include "zip_segments/entry_spans.h"

namespace qel::zipseg {
namespace {

using test::BuildArchive;
using test::BuiltArchive;
using test::FixtureArchive;
using test::FixtureEntry;
using test::StoredEntry;

std::optional<EntryOverlap> OverlapIn(const std::string& bytes) {
  std::string why;
  const std::optional<CentralDirectoryPlace> place = LocateCentralDirectory(test::ReaderOf(bytes), bytes.size(), why);
  EXPECT_TRUE(place.has_value()) << why;
  if (!place) return std::nullopt;
  return FindOverlappingEntries(test::ReaderOf(bytes), *place);
}

FixtureArchive ThreeEntries() {
  return FixtureArchive{{StoredEntry("qel.exe", test::TextOf(3000)), test::DeflatedEntry("data/a.dat", test::TextOf(9000, 2)),
                         StoredEntry("qel.mgm", "QEL\r\n")}};
}

// The central directory in the reverse order of the entries' data.
std::string Reversed(const BuiltArchive& built) {
  std::string bytes = built.bytes;
  std::string reversed;
  for (std::size_t i = built.centralHeaders.size(); i-- > 0;) {
    const std::size_t end = i + 1 < built.centralHeaders.size() ? built.centralHeaders[i + 1] : built.directoryEnd;
    reversed += built.bytes.substr(built.centralHeaders[i], end - built.centralHeaders[i]);
  }
  bytes.replace(built.directory, reversed.size(), reversed);
  return bytes;
}

struct SoundCase {
  const char* label;
  void (*shape)(FixtureArchive& archive);
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.label; }

class EntrySpansSoundTest : public ::testing::TestWithParam<SoundCase> {};

TEST_P(EntrySpansSoundTest, NoEntryOverlapsAnother) {
  FixtureArchive archive = ThreeEntries();
  GetParam().shape(archive);
  const BuiltArchive built = BuildArchive(archive);
  EXPECT_FALSE(OverlapIn(built.bytes).has_value());
  EXPECT_FALSE(OverlapIn(Reversed(built)).has_value()) << "in the reverse order";
}

INSTANTIATE_TEST_SUITE_P(
    Archives, EntrySpansSoundTest,
    ::testing::Values(
        SoundCase{"AsZipWritesIt", [](FixtureArchive&) {}},
        // Descriptors of 16 bytes (with their signature) and of Zip64 sizes.
        SoundCase{"DataDescriptors", [](FixtureArchive& a) { for (FixtureEntry& e : a.entries) e.descriptor = true; }},
        SoundCase{"Zip64", [](FixtureArchive& a) {
                    for (FixtureEntry& e : a.entries) e.zip64 = true;
                    a.zip64EndRecord = true;
                  }},
        SoundCase{"Zip64WithDescriptors", [](FixtureArchive& a) {
                    for (FixtureEntry& e : a.entries) e.zip64 = e.descriptor = true;
                  }},
        SoundCase{"SelfExtractorStub", [](FixtureArchive& a) { a.stub = std::string(7000, 'M'); }},
        // A local extra field longer than the central one.
        SoundCase{"LongLocalExtra", [](FixtureArchive& a) { a.entries[1].localExtra = "\x99\x99\xF4\x01" + std::string(500, 'l'); }},
        SoundCase{"EmptyEntriesAndDirectories", [](FixtureArchive& a) {
                    a.entries.insert(a.entries.begin() + 1, StoredEntry("empty.dat", ""));
                    a.entries.push_back(StoredEntry("reports/", ""));
                  }},
        SoundCase{"SegmentedEntry", [](FixtureArchive& a) {
                    a.entries[1] = test::SegmentedEntryOf("qel62pls.cab", test::DeflateInSegments(test::TextOf(50000), 4096));
                  }}),
    [](const auto& param) { return std::string(param.param.label); });

// Bytes between the entries (as a tool that leaves room for comments, or
// pads to blocks, writes) are no overlap.
TEST(EntrySpansTest, GapsBetweenEntriesAreNoOverlap) {
  FixtureArchive archive = ThreeEntries();
  archive.entries[0].data += "padding";  // behind the data, not counted in its size
  std::string bytes = BuildArchive(archive).bytes;
  // The recorded sizes of the first entry stay those of its data without the padding.
  const BuiltArchive built = BuildArchive(archive);
  for (const std::size_t at : {std::size_t{18}, std::size_t{22}, built.centralHeaders[0] + 20, built.centralHeaders[0] + 24})
    test::Put32At(bytes, at, 3000);
  EXPECT_FALSE(OverlapIn(bytes).has_value());
}

TEST(EntrySpansTest, TheBombOfOverlappingEntriesIsFoundAtItsSecondEntry) {
  const std::string bomb = test::OverlappingEntriesArchive(30, 1 << 20);
  ASSERT_LT(bomb.size(), 10000u);
  const std::optional<EntryOverlap> overlap = OverlapIn(bomb);
  ASSERT_TRUE(overlap.has_value());
  EXPECT_EQ(overlap->entry, 2u);
  EXPECT_EQ(overlap->name, "bomb01.bin");
  EXPECT_EQ(overlap->within, 1u);
  EXPECT_EQ(overlap->withinName, "bomb00.bin");
}

struct OverlapCase {
  const char* label;
  void (*damage)(std::string& bytes, const BuiltArchive& built);
  std::uint64_t entry;
  std::uint64_t within;  // 0: the central directory
};

void PrintTo(const OverlapCase& c, std::ostream* out) { *out << c.label; }

class EntrySpansOverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(EntrySpansOverlapTest, IsFoundAndNamed) {
  const BuiltArchive built = BuildArchive(ThreeEntries());
  std::string bytes = built.bytes;
  GetParam().damage(bytes, built);
  const std::optional<EntryOverlap> overlap = OverlapIn(bytes);
  ASSERT_TRUE(overlap.has_value());
  EXPECT_EQ(overlap->entry, GetParam().entry);
  EXPECT_EQ(overlap->within, GetParam().within);
  EXPECT_EQ(overlap->name, std::vector<std::string>({"qel.exe", "data/a.dat", "qel.mgm"})[overlap->entry - 1]);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, EntrySpansOverlapTest,
    ::testing::Values(
        // The third central header points at the second entry's local header.
        OverlapCase{"TwoEntriesOfOneLocalHeader",
                    [](std::string& b, const BuiltArchive& a) {
                      test::Put32At(b, a.centralHeaders[2] + 42, static_cast<std::uint32_t>(a.localHeaders[1]));
                    },
                    3, 2},
        // The first entry's compressed size reaches over the second's header.
        OverlapCase{"DataOverTheNextHeader",
                    [](std::string& b, const BuiltArchive& a) {
                      const auto bytes = static_cast<std::uint32_t>(a.localHeaders[1] - 30 - 7 + 1);
                      test::Put32At(b, 18, bytes);
                      test::Put32At(b, a.centralHeaders[0] + 20, bytes);
                    },
                    2, 1},
        // A local extra field longer than the room before the next header.
        OverlapCase{"LocalExtraOverTheNextHeader",
                    [](std::string& b, const BuiltArchive&) { test::Put16At(b, 28, 1); },
                    2, 1},
        // The descriptor flag in the local header of an entry that ends right
        // before the next one: its descriptor would lie in that one's header.
        OverlapCase{"DescriptorOverTheNextHeader",
                    [](std::string& b, const BuiltArchive&) { test::Put16At(b, 6, kDataDescriptorFlag); },
                    2, 1},
        OverlapCase{"DataIntoTheCentralDirectory",
                    [](std::string& b, const BuiltArchive& a) {
                      const auto bytes = static_cast<std::uint32_t>(a.directory - a.localHeaders[2] - 30 - 7 + 1);
                      for (const std::size_t at : {a.localHeaders[2] + 18, a.localHeaders[2] + 22, a.centralHeaders[2] + 20,
                                                   a.centralHeaders[2] + 24})
                        test::Put32At(b, at, bytes);
                    },
                    3, 0}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace qel::zipseg
