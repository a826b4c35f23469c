// The packer's segment table in its extra field: what it encodes is found
// again among other fields, another tool's field of its ID is stepped over,
// and only a table that describes its entry exactly counts, so that any
// doubt sends the entry the ordinary way.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "zip_segments/segment_table.h"

namespace qel::zipseg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One extra field as it lies in a ZIP header: the ID and the data's size as 16-bit little-endian
// numbers, then the data. Field(0x5455, "\x01time") gives 55 54 05 00 and the five bytes. The size
// is cut to 16 bits, so data beyond 65,535 bytes would get a false header.
Bytes Field(std::uint16_t id, const std::string& data) {
  Bytes field(4 + data.size());
  field[0] = static_cast<std::uint8_t>(id);
  field[1] = static_cast<std::uint8_t>(id >> 8);
  field[2] = static_cast<std::uint8_t>(data.size());
  field[3] = static_cast<std::uint8_t>(data.size() >> 8);
  std::copy(data.begin(), data.end(), field.begin() + 4);
  return field;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Encoded, this takes 32 bytes: 4 of field header, 16 fixed ones and 4 for each of the three
// compressed sizes.
const SegmentTable kTable{64 * 1024, {30000, 29000, 4000}};

TEST(SegmentTableFieldTest, IsFoundAgainAmongOtherFields) {
  // The table stands in the middle, so the search has to step over the field in front by its size.
  const Bytes area = Joined({Field(0x5455, "\x01time"), EncodeSegmentField(kTable), Field(0x7875, "ux")});
  const std::optional<SegmentTable> table = FindSegmentTable(area);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->segmentBytes, kTable.segmentBytes);
  EXPECT_EQ(table->compressedBytes, kTable.compressedBytes);
}

// A field of the same ID that lacks the signature is another tool's; the
// table behind it still counts.
TEST(SegmentTableFieldTest, AnotherToolsFieldOfItsIdIsSteppedOver) {
  // These 20 bytes are as many as a table of one segment has (16 + 4), so the length alone does
  // not tell the field apart.
  const Bytes other = Field(kSegmentTableId, "QELSEGS1 older table");
  EXPECT_FALSE(FindSegmentTable(other).has_value());
  const std::optional<SegmentTable> table = FindSegmentTable(Joined({other, EncodeSegmentField(kTable)}));
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->compressedBytes.size(), 3u);
}

TEST(SegmentTableFieldTest, AMalformedTableOrAreaGivesNone) {
  Bytes field = EncodeSegmentField(kTable);
  // The count says four segments, the field holds three.
  Bytes counted = field;
  // Behind the 4 bytes of field header, the count lies at offset 12 of the data, its lowest byte
  // first. Four segments would need 16 + 16 = 32 bytes of data, and there are 28.
  counted[4 + 12] = 4;
  EXPECT_FALSE(FindSegmentTable(counted).has_value());
  // The area ends inside the field.
  field.pop_back();
  // The field header still promises 28 bytes of data, but 27 are left.
  EXPECT_FALSE(FindSegmentTable(field).has_value());
  EXPECT_FALSE(FindSegmentTable({}).has_value());
}

TEST(SegmentTableFieldTest, ATableTooLongForOneFieldIsNotWritten) {
  // A field's size has 16 bits: (65535 - 16) / 4 = 16379 segments make 16 + 65516 = 65532 bytes,
  // which fits. One segment more makes 65536, and the encoder answers with an empty field instead
  // of a size that wrapped to 0.
  SegmentTable longest{kSmallestSegmentBytes, std::vector<std::uint32_t>((0xFFFF - 16) / 4, 100)};
  EXPECT_EQ(EncodeSegmentField(longest).size(), 4 + 16 + longest.compressedBytes.size() * 4);
  longest.compressedBytes.push_back(100);
  EXPECT_TRUE(EncodeSegmentField(longest).empty());
}

struct FitCase {
  const char* label;
  SegmentTable table;
  std::uint64_t compressed;
  std::uint64_t uncompressed;
  bool fits;
};

// GoogleTest prints a failing parameter through this; without it the message would show the raw
// bytes of the struct.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.label; }

class SegmentTableFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(SegmentTableFitTest, CountsOnlyWhenItDescribesTheEntryExactly) {
  const FitCase& c = GetParam();
  EXPECT_EQ(TableFitsEntry(c.table, c.compressed, c.uncompressed), c.fits);
}

constexpr std::uint32_t kMiB = 1024 * 1024;

// Three things must agree: the segment size within its bounds, the compressed sizes with their
// sum, and the number of segments with the plain size. For 2 MiB + 1 bytes in segments of 1 MiB
// that number is three, the last one holding a single byte; at exactly 2 MiB it is two, so the
// same table has one too many.
INSTANTIATE_TEST_SUITE_P(
    Tables, SegmentTableFitTest,
    ::testing::Values(
        FitCase{"Fits", {kMiB, {500000, 400000, 10}}, 900010, 2 * kMiB + 1, true},
        FitCase{"OneSegment", {kMiB, {77}}, 77, 100, true},
        FitCase{"SmallestSegments", {kSmallestSegmentBytes, {4000, 90}}, 4090, kSmallestSegmentBytes + 1, true},
        FitCase{"LargestSegments", {kLargestSegmentBytes, {kLargestSegmentBytes, 5}}, kLargestSegmentBytes + 5,
                kLargestSegmentBytes + 1, true},
        // Segments above the bound would hold too much memory a thread.
        FitCase{"SegmentsTooLarge", {kLargestSegmentBytes * 2, {100}}, 100, 100, false},
        FitCase{"SegmentsTooSmall", {kSmallestSegmentBytes - 1, {100}}, 100, 100, false},
        FitCase{"OneSegmentTooFew", {kMiB, {500000, 400000}}, 900000, 2 * kMiB + 1, false},
        FitCase{"OneSegmentTooMany", {kMiB, {500000, 400000, 10}}, 900010, 2 * kMiB, false},
        FitCase{"SizesMissTheEntry", {kMiB, {500000, 400000, 10}}, 900011, 2 * kMiB + 1, false},
        FitCase{"AnEmptySegment", {kMiB, {500000, 0, 10}}, 500010, 2 * kMiB + 1, false},
        FitCase{"ASegmentLargerThanDeflateMakesOne",
                {kSmallestSegmentBytes, {static_cast<std::uint32_t>(LargestCompressedSegment(kSmallestSegmentBytes) + 1)}},
                LargestCompressedSegment(kSmallestSegmentBytes) + 1, 100, false},
        FitCase{"StoredBlocksOfRandomBytesFit",
                {kMiB, {static_cast<std::uint32_t>(LargestCompressedSegment(kMiB))}},
                LargestCompressedSegment(kMiB), kMiB, true},
        FitCase{"AnEmptyEntry", {kMiB, {}}, 0, 0, false}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(SegmentLengthTest, EverySegmentButTheLastIsWhole) {
  // Lengths here are of the plain bytes, so the compressed sizes of 1 have no bearing on the
  // results. An index behind the last segment gives 0.
  const SegmentTable table{kSmallestSegmentBytes, {1, 1, 1}};
  const std::uint64_t entry = 2 * kSmallestSegmentBytes + 10;
  EXPECT_EQ(SegmentLength(table, 0, entry), kSmallestSegmentBytes);
  EXPECT_EQ(SegmentLength(table, 1, entry), kSmallestSegmentBytes);
  EXPECT_EQ(SegmentLength(table, 2, entry), 10u);
  EXPECT_EQ(SegmentLength(table, 3, entry), 0u);
}

}  // namespace
}  // namespace qel::zipseg
