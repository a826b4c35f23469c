// Which entries of an archive are segmented: a deflated, unencrypted entry
// whose table fits it and whose local header agrees with its central one.
// Every other entry, and every archive without a readable directory, is
// left to an ordinary ZIP reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/zip_segments/zip_fixture.h"
#include "zip_segments/central_directory.h"

namespace qel::zipseg {
namespace {

using test::BuildArchive;
using test::BuiltArchive;
using test::FixtureArchive;
using test::FixtureEntry;

// 20,000 bytes cut every 4096 make four full segments and a last one of 3616 bytes, hence the five
// table entries expected below. Both tests share this data and only read it.
const test::SegmentedData kData = test::DeflateInSegments(test::TextOf(20000), 4096);

// The entry as the central directory would describe it: the compressed size is that of the
// fixture's data, and the extra field is the central one, so a table held only in the local header
// would not be seen.
CentralEntry CentralOf(const FixtureEntry& fixture) {
  CentralEntry entry;
  entry.name = fixture.name;
  entry.method = fixture.method;
  entry.flags = fixture.flags;
  entry.crc = fixture.crc;
  entry.compressedBytes = fixture.data.size();
  entry.uncompressedBytes = fixture.plainBytes;
  entry.extra.assign(fixture.centralExtra.begin(), fixture.centralExtra.end());
  return entry;
}

TEST(SegmentTableOfTest, OnlyADeflatedEntryThatItFitsHasOne) {
  const FixtureEntry segmented = test::SegmentedEntryOf("qel62pls.cab", kData);
  ASSERT_EQ(kData.table.compressedBytes.size(), 5u);
  const std::optional<SegmentTable> table = SegmentTableOf(CentralOf(segmented));
  // Must stop the test here, since the table is dereferenced next.
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->compressedBytes, kData.table.compressedBytes);

  // Each copy departs from the accepted entry in one field, so its refusal can only come from that
  // field; the last claims one compressed byte more than the table was built for.
  CentralEntry stored = CentralOf(segmented);
  stored.method = kStoredMethod;
  CentralEntry encrypted = CentralOf(segmented);
  encrypted.flags = kEncryptedFlag;
  CentralEntry empty = CentralOf(segmented);
  empty.uncompressedBytes = 0;
  CentralEntry longer = CentralOf(segmented);
  ++longer.compressedBytes;
  for (const CentralEntry& entry : {stored, encrypted, empty, longer}) EXPECT_FALSE(SegmentTableOf(entry).has_value());
}

TEST(FindSegmentedEntriesTest, GivesTheSegmentedEntriesWithTheirDataAndNothingElse) {
  FixtureArchive archive{{test::StoredEntry("readme.txt", "read me\r\n"), test::SegmentedEntryOf("qel62pls.cab", kData),
                          test::SegmentedEntryOf("other.cab", kData), test::DeflatedEntry("plain.txt", test::TextOf(9000))}};
  // Nine bytes that only the local header has: the data offset must be worked out from the local
  // lengths, not the central ones.
  archive.entries[1].localExtra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
  const BuiltArchive built = BuildArchive(archive);
  std::string bytes = built.bytes;
  // The first byte of the name follows the 30 fixed bytes of the local header; the length stays
  // the same, so only the names disagree.
  bytes[built.localHeaders[2] + 30] = 'O';  // "other.cab" named otherwise in its local header

  const std::vector<SegmentedEntry> found = FindSegmentedEntries(test::ReaderOf(bytes), bytes.size());

  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "qel62pls.cab");
  EXPECT_EQ(found[0].uncompressedBytes, kData.plain.size());
  // 30 fixed bytes, 12 of "qel62pls.cab" and 9 of extra field.
  EXPECT_EQ(found[0].dataOffset, built.localHeaders[1] + 30 + 12 + 9);
  EXPECT_EQ(bytes.substr(found[0].dataOffset, kData.packed.size()), kData.packed);
  // A size one byte short cuts off the end of the archive's closing record: the result is an empty
  // list.
  EXPECT_TRUE(FindSegmentedEntries(test::ReaderOf(bytes), bytes.size() - 1).empty());
}

}  // namespace
}  // namespace qel::zipseg
