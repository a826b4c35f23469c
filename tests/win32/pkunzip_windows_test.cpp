// The Windows extractor's own code: an entry's data through zlib into a
// Windows file, the segments on several threads and the one stream where
// their table does not hold. The rules both extractors share (the command
// line, the entries, the names Windows would change) are tested in
// tests/tools/pkunzip, whose files of them this program runs too.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkunzip/win32/target_writer.h"
#include "pkunzip/win32/windows_io.h"
#include "zip_segments/segment_table.h"

namespace qel::pkunzip {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Data deflated as the packer does it: segments of segmentBytes, each by a
// raw deflater of its own, all but the last ended by a full flush.
struct Segmented {
  Bytes plain;
  Bytes packed;
  // Holds one compressed length per segment, in order; Deflate makes them add up to packed.size().
  zipseg::SegmentTable table;
};

// Raw deflate data have no header or trailer, a full flush ends on a byte boundary, and only the
// last segment closes with a final block. The joined segments therefore also read as one ordinary
// deflate stream, which the fallback test relies on. With plainBytes 0 nothing is packed and the
// table stays empty.
Segmented Deflate(std::size_t plainBytes, std::uint32_t segmentBytes) {
  Segmented result;
  // The values run from 0 to 16 and repeat every 251 bytes: byte 1 is 7919 % 251 = 138, then 138 %
  // 17 = 2.
  for (std::size_t i = 0; i < plainBytes; ++i) result.plain.push_back(static_cast<std::uint8_t>((i * 7919) % 251 % 17));
  result.table.segmentBytes = segmentBytes;
  for (std::size_t at = 0; at < plainBytes; at += segmentBytes) {
    const std::size_t length = std::min<std::size_t>(segmentBytes, plainBytes - at);
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The 16 extra bytes leave room for the empty block that a full flush appends.
    Bytes out(deflateBound(&stream, static_cast<uLong>(length)) + 16);
    stream.next_in = result.plain.data() + at;
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const bool last = at + length == plainBytes;
    EXPECT_EQ(deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH), last ? Z_STREAM_END : Z_OK);
    out.resize(out.size() - stream.avail_out);
    // zlib reports a stream given up before Z_FINISH as a data error, which is normal here for
    // every segment but the last, so the result is not checked.
    deflateEnd(&stream);
    result.table.compressedBytes.push_back(static_cast<std::uint32_t>(out.size()));
    result.packed.insert(result.packed.end(), out.begin(), out.end());
  }
  return result;
}

std::uint32_t Crc(const Bytes& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Both buffers are captured by reference and must outlive the returned object.
zipseg::SegmentedInflation InMemory(const Bytes& archive, Bytes& out) {
  return zipseg::SegmentedInflation{
      .read = [&archive](std::uint64_t offset, std::span<std::uint8_t> into) {
        // A range that runs past the end fails as a whole, with nothing copied.
        if (offset + into.size() > archive.size()) return false;
        std::memcpy(into.data(), archive.data() + offset, into.size());
        return true;
      },
      .newInflater = NewZlibSegmentInflater,
      .combineCrc32 = CombineCrc32,
      .write = [&out](std::span<const std::uint8_t> plain, std::uint64_t offset, std::string&) {
        // The buffer grows to the end of the piece at hand and does not shrink, so a piece with a
        // higher offset may come first.
        if (out.size() < offset + plain.size()) out.resize(offset + plain.size());
        std::memcpy(out.data() + offset, plain.data(), plain.size());
        return true;
      },
  };
}

TEST(WindowsSegments, ZlibInflatesEverySegmentOnSeveralThreadsAndTheCrcIsChecked) {
  const Segmented data = Deflate(70000, 4096);
  // 17 segments of 4096 bytes make 69632, and the remaining 368 bytes are the 18th.
  ASSERT_EQ(data.table.compressedBytes.size(), 18u);
  zipseg::SegmentedEntry entry{"qel62pls.cab", Crc(data.plain), data.packed.size(), data.plain.size(), 0, data.table};
  Bytes out;
  zipseg::SegmentedOutcome outcome = zipseg::InflateSegments(entry, InMemory(data.packed, out), 4);
  EXPECT_TRUE(outcome.written) << outcome.why;
  EXPECT_TRUE(out == data.plain);

  // Flipping one bit of the expected CRC leaves the data intact, so only the final comparison can
  // fail. The buffer still holds the first run's output, so from here on only the outcome is
  // checked.
  entry.crc ^= 1;
  outcome = zipseg::InflateSegments(entry, InMemory(data.packed, out), 4);
  EXPECT_FALSE(outcome.written);
  EXPECT_TRUE(outcome.damaged);
  EXPECT_EQ(outcome.why, "its data do not match their CRC");

  // Sizes that add up but cut the first segment short: it does not end where its table says.
  entry.crc ^= 1;
  --entry.table.compressedBytes[0];
  ++entry.table.compressedBytes[1];
  outcome = zipseg::InflateSegments(entry, InMemory(data.packed, out), 4);
  EXPECT_TRUE(outcome.damaged);
  // Segments are counted from 1 in the message, so table index 0 is reported as segment 1.
  EXPECT_NE(outcome.why.find("segment 1 of 18"), std::string::npos) << outcome.why;
}

// The entry's data in a file of their own, and the file the extractor writes.
class WindowsEntryData : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share these two names.
    const std::wstring unique = std::to_wstring(GetCurrentProcessId());
    // GetTempPathW returns a path that ends in a backslash, so the name follows directly.
    archivePath_ = std::wstring(folder) + L"qel-entry-data-" + unique + L".zip";
    outPath_ = std::wstring(folder) + L"qel-entry-data-" + unique + L".out";
  }
  void TearDown() override {
    DeleteFileW(archivePath_.c_str());
    DeleteFileW(outPath_.c_str());
  }

  // Writes the entry's data and reads back what came out.
  EntryData Unpack(const Bytes& packed, const zipseg::CentralEntry& entry, Bytes& out) {
    {
      Handle archive(CreateFileW(archivePath_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
      EXPECT_TRUE(archive.valid() && WriteAll(archive.get(), packed));
    }
    Handle archive(CreateFileW(archivePath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    Handle file(CreateFileW(outPath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_TRUE(archive.valid() && file.valid());
    const HANDLE from = archive.get();
    const zipseg::ReadAt read = [from](std::uint64_t offset, std::span<std::uint8_t> into) {
      return ReadAt(from, offset, into);
    };
    const EntryData data = UnpackWithZlib(read, entry, 0, FileOutput(file.get()));
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(file.get(), &size));
    out.assign(static_cast<std::size_t>(size.QuadPart), 0);
    EXPECT_TRUE(ReadAt(file.get(), 0, out));
    return data;
  }

  // The table is passed apart from the data so that a test can pair sound data with a table that
  // does not fit them.
  static zipseg::CentralEntry EntryOf(const Segmented& data, const zipseg::SegmentTable& table) {
    zipseg::CentralEntry entry;
    entry.name = "qel62pls.cab";
    entry.method = zipseg::kDeflateMethod;
    entry.crc = Crc(data.plain);
    entry.compressedBytes = data.packed.size();
    entry.uncompressedBytes = data.plain.size();
    entry.extra = zipseg::EncodeSegmentField(table);
    return entry;
  }

  std::wstring archivePath_;
  std::wstring outPath_;
};

TEST_F(WindowsEntryData, ASegmentedEntryComesOutWholeAndATableThatDoesNotHoldFallsBackToOneStream) {
  // Five segments: four of 65536 bytes make 262144, and the last holds 37856.
  const Segmented data = Deflate(300000, 64 * 1024);
  // One byte moves from the first length to the second, so the total still matches and only the
  // boundary between the two is wrong.
  zipseg::SegmentTable shifted = data.table;
  --shifted.compressedBytes[0];
  ++shifted.compressedBytes[1];
  for (const zipseg::SegmentTable& table : {data.table, shifted}) {
    Bytes out;
    const EntryData written = Unpack(data.packed, EntryOf(data, table), out);
    EXPECT_TRUE(written.written) << written.why;
    EXPECT_TRUE(out == data.plain) << "a first segment of " << table.compressedBytes[0] << " bytes";
  }
}

// Neither way takes data that are not the entry's.
TEST_F(WindowsEntryData, DamagedDataAreRefusedOnBothWays) {
  Segmented data = Deflate(300000, 64 * 1024);
  zipseg::CentralEntry entry = EntryOf(data, data.table);
  entry.crc ^= 1;
  Bytes out;
  EntryData written = Unpack(data.packed, entry, out);
  EXPECT_FALSE(written.written);
  // The fault lies in the data, so it must not be reported as a failure of the output disk.
  EXPECT_FALSE(written.diskFailed);
  EXPECT_EQ(written.why, "its data do not match their CRC or length");

  entry.crc ^= 1;
  // The entry was made before the cut and still states the full compressed length, so reading runs
  // past the end of the archive file.
  data.packed.resize(data.packed.size() / 2);
  written = Unpack(data.packed, entry, out);
  EXPECT_FALSE(written.written);
  EXPECT_FALSE(written.diskFailed);
  EXPECT_EQ(written.why, "its data cannot be read");
}

// The writer holds every level it writes into, shared for reading and
// writing but not for deletion: none can be renamed away (and a link put in
// its place) while files are made in it by their paths.
TEST(WindowsTargetWriter, HoldsTheLevelsItWritesIntoAndRefusesAFileInTheWay) {
  wchar_t temporary[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temporary), 0u);
  const std::wstring target = std::wstring(temporary) + L"qel-held-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  {
    Handle file(CreateFileW((target + L"\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file.valid());
  }
  std::unique_ptr<TargetWriter> writer = NewWindowsTargetWriter(INVALID_HANDLE_VALUE, HoldTarget(Utf8(target)), true);
  ASSERT_NE(writer, nullptr);
  const std::vector<std::string> levels = {"a", "b"};
  EXPECT_FALSE(writer->MakeDirectory(levels).has_value());
  EXPECT_FALSE(MoveFileExW((target + L"\\a").c_str(), (target + L"\\moved").c_str(), 0));
  EXPECT_FALSE(MoveFileExW((target + L"\\a\\b").c_str(), (target + L"\\a\\moved").c_str(), 0));

  const std::vector<std::string> throughAFile = {"file", "x"};
  const std::optional<Problem> inTheWay = writer->MakeDirectory(throughAFile);
  ASSERT_TRUE(inTheWay.has_value());
  EXPECT_EQ(inTheWay->why, "\"file\" is a file where a directory is needed");
  EXPECT_STREQ(inTheWay->hint, kHintInTheWay);

  writer.reset();
  EXPECT_TRUE(MoveFileExW((target + L"\\a").c_str(), (target + L"\\moved").c_str(), 0));
  RemoveDirectoryW((target + L"\\moved\\b").c_str());
  RemoveDirectoryW((target + L"\\moved").c_str());
  DeleteFileW((target + L"\\file").c_str());
  EXPECT_TRUE(RemoveDirectoryW(target.c_str()));
}

}  // namespace
}  // namespace qel::pkunzip
