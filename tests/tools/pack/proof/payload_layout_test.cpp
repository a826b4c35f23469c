// Reading record layouts back from arbitrary bytes, as list and verify do:
// every way the layout can break is found at its offset, and sound layouts
// come back record by record.
#include "pack/proof/payload_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <zlib.h>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "pack/proof/container_scanner.h"
#include "pack/writer/record_writer.h"
#include "support/case_names.h"

namespace qel::pack {
namespace {

// Gives the value as four bytes, lowest first: 10 becomes 0A 00 00 00. The list of chars keeps
// zero bytes, so the result is four long for any value.
std::string Le32(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
          static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
}

// A header written by hand, for lengths and names the writer refuses.
std::string RawHeader(const std::string& nameField, std::uint32_t length) {
  // A name shorter than the field is filled up with spaces and a longer one is cut at 120. With
  // the four length bytes the header is therefore 124 bytes for any name, and the offsets the
  // cases expect can count on it.
  std::string field = nameField;
  field.resize(120, ' ');
  return field + Le32(length);
}

// The last eight bytes of a payload: four zero bytes as the end marker, then the offset at which
// the records begin. The start is written as given, so that a case can pass one that is wrong.
std::string Trailer(std::size_t payloadStart) {
  return std::string(4, '\0') + Le32(static_cast<std::uint32_t>(payloadStart));
}

// The sizes that the expected offsets come from: the program has 23 bytes, kFirst 124 + 12 = 136
// and kSecond 124 + 10 = 134. In a container kSecond thus begins at 136, behind the program at 23
// + 136 = 159.
const std::string kProgram = "a program of some bytes";
const std::string kFirst = BuildRecord("pkunzip.exe", "MZ extractor");
const std::string kSecond = BuildRecord("sub\\qel62pls.cod", "enciphered");

// A view, not a copy: the string has to outlive every use of the span.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One input with what reading it must give. A layout that breaks may still have records, those
// read before the break, so names and offsets are compared in broken cases too.
struct LayoutCase {
  const char* label;
  bool payload;  // read as an installer's payload, else as a container
  std::string bytes;
  std::vector<std::string> names;     // the records read before the end or the break
  std::vector<std::int64_t> offsets;  // their offsets
  std::int64_t breakOffset;           // -1 when the layout holds
  const char* reasonPart;             // a piece of the reason given, "" when it holds
};

using test::PrintTo;

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, ReadsRecordsOrNamesTheBreak) {
  // Both instantiations below run through this body and the next one; the payload flag picks the
  // reader.
  const LayoutCase& c = GetParam();
  const RecordLayout layout =
      c.payload ? ReadPayloadLayout(AsBytes(c.bytes)) : ReadContainerLayout(AsBytes(c.bytes));

  EXPECT_EQ(layout.breakOffset, c.breakOffset) << layout.breakReason;
  // An empty piece is found at the start of any string, so for a sound layout this line passes
  // whatever the reason is; the offset and holds() carry the check there.
  EXPECT_NE(layout.breakReason.find(c.reasonPart), std::string::npos) << layout.breakReason;
  EXPECT_EQ(layout.holds(), c.breakOffset < 0);
  std::vector<std::string> names;
  std::vector<std::int64_t> offsets;
  for (const RecordInLayout& record : layout.records) {
    names.push_back(record.name);
    offsets.push_back(record.offset);
  }
  // Compared as whole vectors, so a record missing, added or out of order fails as well as a wrong
  // name.
  EXPECT_EQ(names, c.names);
  EXPECT_EQ(offsets, c.offsets);
}

// The readers for large files must find what the whole-bytes readers find:
// the payload and the container read header by header (keeping their records
// or handing them on), the container streamed in pieces of any size.
TEST_P(LayoutTest, PieceByPieceReadingAgrees) {
  const LayoutCase& c = GetParam();
  const std::span<const std::uint8_t> bytes = AsBytes(c.bytes);
  std::vector<RecordLayout> layouts;
  // One list of CRCs for each ContainerScanner run, in the order of the runs. It stays empty for a
  // payload.
  std::vector<std::vector<std::uint32_t>> crcs;
  const ByteReader reader = [&](std::int64_t at, std::span<std::uint8_t> out) {
    // Checked before the copy, since a request past the end would make copy_n read outside the
    // bytes. ASSERT returns from this lambda alone: the test goes on with the buffer unfilled, but
    // is marked as failed.
    ASSERT_LE(at + static_cast<std::int64_t>(out.size()), static_cast<std::int64_t>(bytes.size()));
    std::copy_n(bytes.begin() + at, out.size(), out.begin());
  };
  const auto size = static_cast<std::int64_t>(bytes.size());
  // A walk that hands each record on keeps none: list prints them as they
  // come, so that a file of any number of records is listed in bounded memory.
  std::vector<RecordInLayout> seen;
  const RecordLayout told = c.payload ? ReadPayloadLayout(reader, size, [&](const RecordInLayout& r) { seen.push_back(r); })
                                      : ReadContainerLayout(reader, size, [&](const RecordInLayout& r) { seen.push_back(r); });
  EXPECT_TRUE(told.records.empty());
  EXPECT_EQ(told.recordCount, seen.size());
  layouts.push_back(told);
  // The records handed on are put back only after the check that the walk kept none, so that the
  // loop below can compare this layout like the others.
  layouts.back().records = seen;
  if (c.payload) {
    // Without a callback the same walk keeps its records itself.
    layouts.push_back(ReadPayloadLayout(reader, size));
  } else {
    // Pieces of 1 byte split every field, and 123 is one less than a header, so that no header
    // arrives in a single piece. Size plus one hands over everything at once. For the empty
    // container Feed is never called, and Finish alone must report a sound layout without records.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{123}, bytes.size() + 1}) {
      ContainerScanner scanner;
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece is cut to what is left, as subspan may not reach past the end.
        scanner.Feed(bytes.subspan(at, std::min(piece, bytes.size() - at)));
      }
      layouts.push_back(scanner.Finish());
      crcs.push_back(scanner.crcs());
    }
  }
  const RecordLayout whole =
      c.payload ? ReadPayloadLayout(bytes) : ReadContainerLayout(bytes);
  // Each reading is held against the one made from the whole bytes, the break and its wording
  // included, so the user is told the same whichever reader ran.
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const RecordLayout& layout = layouts[i];
    EXPECT_EQ(layout.breakOffset, whole.breakOffset);
    EXPECT_EQ(layout.breakReason, whole.breakReason);
    EXPECT_EQ(layout.endMarkerOffset, whole.endMarkerOffset);
    EXPECT_EQ(layout.recordCount, whole.records.size());
    // ASSERT, not EXPECT: the loop below indexes both vectors by the same number and would run
    // past the shorter one.
    ASSERT_EQ(layout.records.size(), whole.records.size());
    for (std::size_t r = 0; r < whole.records.size(); ++r) {
      EXPECT_EQ(layout.records[r].name, whole.records[r].name);
      EXPECT_EQ(layout.records[r].offset, whole.records[r].offset);
      EXPECT_EQ(layout.records[r].length, whole.records[r].length);
      // layouts[0] is the walk with the callback, which gives no CRCs, so the scanner run at
      // layouts[i] has its CRCs at crcs[i - 1].
      if (!c.payload && i > 0) {
        // A record's offset is that of its header, and its data follow 124 bytes later: for the
        // second record of TwoRecords at 136 + 124 = 260. An empty record gives an empty span,
        // whose CRC is 0.
        const auto data = bytes.subspan(static_cast<std::size_t>(whole.records[r].offset) + 124,
                                        static_cast<std::size_t>(whole.records[r].length));
        EXPECT_EQ(crcs[i - 1][r], crc32_z(0, data.data(), data.size()));
      }
    }
  }
}

const std::int64_t kProgramSize = static_cast<std::int64_t>(kProgram.size());
const std::int64_t kFirstSize = static_cast<std::int64_t>(kFirst.size());
// Built from the constants above, which have to be defined before it in this file to be filled in
// by then. The whole is 23 + 136 + 134 + 8 = 301 bytes, and its trailer begins at 293.
const std::string kSoundPayload = kProgram + kFirst + kSecond + Trailer(kProgram.size());
const std::int64_t kSoundTrailer = static_cast<std::int64_t>(kSoundPayload.size()) - 8;

// The break offset points at the part at fault: the header's start for a name or a header cut
// short, 120 for a length too large, 124 for data that are missing. In SecondRecordBreaks that is
// 136 + 124 = 260. The length 0x80000000 is one above the largest the writer accepts. In a
// container an end marker ends the reading, and what follows it is ignored.
INSTANTIATE_TEST_SUITE_P(
    Containers, LayoutTest,
    ::testing::Values(LayoutCase{"Empty", false, "", {}, {}, -1, ""},
                      LayoutCase{"TwoRecords",
                                 false,
                                 kFirst + kSecond,
                                 {"pkunzip.exe", "sub\\qel62pls.cod"},
                                 {0, kFirstSize},
                                 -1,
                                 ""},
                      LayoutCase{"EndMarkerEndsEarly",
                                 false,
                                 kFirst + std::string(4, '\0') + "ignored",
                                 {"pkunzip.exe"},
                                 {0},
                                 -1,
                                 ""},
                      LayoutCase{"BackslashesBeforeAZeroAreAnEndMarker",
                                 false,
                                 kFirst + "\\\\" + std::string(200, '\0'),
                                 {"pkunzip.exe"},
                                 {0},
                                 -1,
                                 ""},
                      LayoutCase{"LeadingBackslashesDropped",
                                 false,
                                 RawHeader("\\\\qel.mgm", 1) + "m",
                                 {"qel.mgm"},
                                 {0},
                                 -1,
                                 ""},
                      LayoutCase{"EmptyRecordLast",
                                 false,
                                 kFirst + RawHeader("empty.dat", 0),
                                 {"pkunzip.exe", "empty.dat"},
                                 {0, kFirstSize},
                                 -1,
                                 ""},
                      LayoutCase{"HeaderCutShort",
                                 false,
                                 kFirst + std::string(100, 'x'),
                                 {"pkunzip.exe"},
                                 {0},
                                 kFirstSize,
                                 "needs 124 bytes, only 100"},
                      LayoutCase{"DataCutShort",
                                 false,
                                 RawHeader("qel.hlp", 10) + "12345",
                                 {},
                                 {},
                                 124,
                                 "only 5 are left"},
                      LayoutCase{"LengthBeyondTheFormat",
                                 false,
                                 RawHeader("qel.hlp", 0x80000000u),
                                 {},
                                 {},
                                 120,
                                 "more than a record may hold"},
                      LayoutCase{"BlankName", false, RawHeader("", 0), {}, {}, 0, "no name"},
                      LayoutCase{"ControlCharacterInName",
                                 false,
                                 RawHeader("qel\x07.hlp", 0),
                                 {},
                                 {},
                                 0,
                                 "control character"},
                      LayoutCase{"SecondRecordBreaks",
                                 false,
                                 kFirst + RawHeader("next", 50),
                                 {"pkunzip.exe"},
                                 {0},
                                 kFirstSize + 124,
                                 "\"next\" declares 50 data bytes"}),
    [](const auto& param) { return std::string(param.param.label); });

// The trailer is judged before the records: in NoEndMarker the sound record ahead of it is not
// reported. A wrong start is reported at its own field, four bytes into the trailer, at 27.
// 0xFFFFFFF0 must be taken as a large offset, not as -16. Unlike in a container, an end marker
// ahead of the trailer is a break. StartInsideARecord reads the name three bytes late, so the
// field takes in the first length byte, 0x0C, a control character.
INSTANTIATE_TEST_SUITE_P(
    Payloads, LayoutTest,
    ::testing::Values(
        LayoutCase{"Sound",
                   true,
                   kSoundPayload,
                   {"pkunzip.exe", "sub\\qel62pls.cod"},
                   {kProgramSize, kProgramSize + kFirstSize},
                   -1,
                   ""},
        LayoutCase{"NoRecords", true, kProgram + Trailer(kProgram.size()), {}, {}, -1, ""},
        LayoutCase{"TooShortForATrailer", true, "1234567", {}, {}, 0, "too short"},
        LayoutCase{"NoEndMarker",
                   true,
                   kProgram + kFirst + std::string("\x01\0\0\0", 4) +
                       Le32(static_cast<std::uint32_t>(kProgramSize)),
                   {},
                   {},
                   kProgramSize + kFirstSize,
                   "end marker"},
        LayoutCase{"StartBeyondTheTrailer",
                   true,
                   kProgram + Trailer(kProgram.size() + 1),
                   {},
                   {},
                   kProgramSize + 4,
                   "lies beyond the trailer"},
        LayoutCase{"StartFarBeyond",
                   true,
                   kProgram + Trailer(0xFFFFFFF0u),
                   {},
                   {},
                   kProgramSize + 4,
                   "lies beyond the trailer"},
        LayoutCase{"DataRunIntoTheTrailer",
                   true,
                   kProgram + RawHeader("pkunzip.exe", 10) + "12345" + Trailer(kProgram.size()),
                   {},
                   {},
                   kProgramSize + 124,
                   "only 5 are left"},
        LayoutCase{"EarlyEndMarker",
                   true,
                   kProgram + kFirst + std::string(4, '\0') + kSecond + Trailer(kProgram.size()),
                   {"pkunzip.exe"},
                   {kProgramSize},
                   kProgramSize + kFirstSize,
                   "before the payload trailer"},
        LayoutCase{"StartInsideARecord",
                   true,
                   kProgram + kFirst + kSecond + Trailer(kProgram.size() + 3),
                   {},
                   {},
                   kProgramSize + 3,
                   "control character"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(LayoutReadingTest, SoundPayloadTellsWhereItsPartsAre) {
  const RecordLayout layout = ReadPayloadLayout(AsBytes(kSoundPayload));
  ASSERT_TRUE(layout.holds()) << layout.breakReason;
  EXPECT_TRUE(layout.payload);
  EXPECT_EQ(layout.payloadStart, kProgramSize);
  // The end marker is the first half of the trailer, so both have the same offset.
  EXPECT_EQ(layout.endMarkerOffset, kSoundTrailer);
  EXPECT_EQ(layout.records.at(1).length, 10);
}

// Every prefix of a sound payload is read without reading out of bounds (the
// sanitizer build watches) and, short of the whole, never taken as sound.
TEST(LayoutReadingTest, EveryPrefixOfAPayloadIsReadSafely) {
  // The loop stops one byte short of the whole, which is the one length that holds.
  for (std::size_t size = 0; size < kSoundPayload.size(); ++size) {
    // A copy, not a view into kSoundPayload: a read past its end would not quietly find the rest
    // of the sound payload there.
    const std::string prefix = kSoundPayload.substr(0, size);
    EXPECT_FALSE(ReadPayloadLayout(AsBytes(prefix)).holds()) << size;
    // Only run, with no result expected, because a prefix may well be a sound container: the empty
    // one is.
    ReadContainerLayout(AsBytes(prefix));
  }
}

TEST(LayoutReadingTest, PrintableNamesEscapeWhatATerminalWouldObey) {
  EXPECT_EQ(PrintableRecordName("data\\ok.dat"), "data\\ok.dat");
  // The length is given as 6 to take in the byte 0x81 at the end. A backslash of the name itself
  // stays single, as the line above shows.
  EXPECT_EQ(PrintableRecordName(std::string("a\x1b[2J\x81", 6)), "a\\x1B[2J\\x81");
  // The limit counts the bytes of the name; the dots that mark the cut come on top of it.
  EXPECT_EQ(PrintableRecordName("abcdefgh", 3), "abc...");
}

}  // namespace
}  // namespace qel::pack
