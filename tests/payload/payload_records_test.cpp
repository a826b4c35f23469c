// Walking the records of a payload or a container and writing them as files.
#include "payload/payload_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <vector>

#include "pack/writer/record_writer.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "support/pe_stand_in.h"
#include "support/records_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

using PayloadRecordsTest = RecordsTest;
using RecordCopyTest = CopyPathTest;

// The payload of this build, in synthetic form: same offsets, other bytes.
TEST_P(RecordCopyTest, ThisBuildsPayloadWritesBothRecordsAndStopsAtTheEndMarker) {
  // The three sizes add up to 204,535 bytes. The file size checked below is 256 more: 8 for the
  // trailer and 248 for the two record heads together.
  const std::string program = PatternBytes(96547, 1);
  const std::string pkunzip = PatternBytes(29378, 2);
  const std::string stepUp = PatternBytes(78610, 3);
  fs::create_directory("kit");
  WriteHostFile("kit/program", program);
  WriteHostFile("kit/pkunzip", pkunzip);
  WriteHostFile("kit/stepup", stepUp);
  const std::vector<RecordFile> records = {{"pkunzip.exe", "kit/pkunzip"},
                                           {"qel62pls.cod", "kit/stepup"}};
  // The value returned is the payload start, which is the length of the program because the first
  // record follows it directly.
  EXPECT_EQ(AppendPayload("kit/program", records, "upgr62.exe"), 96547u);

  const std::string exe = ReadHostFile("upgr62.exe");
  ASSERT_EQ(exe.size(), 204791u);
  // The packer lays the file out as the format says, byte for byte.
  EXPECT_EQ(exe, program + RawRecord("pkunzip.exe", pkunzip) + RawRecord("qel62pls.cod", stepUp) +
                     RawTrailer(96547));
  // The trailer is the last 8 bytes, so it begins at 204791 - 8 = 204783: first four zero bytes as
  // the end marker, then the payload start in four bytes.
  EXPECT_EQ(exe.substr(204783, 4), std::string(4, '\0'));

  ExtractPayload("upgr62.exe", ".\\");

  EXPECT_EQ(ReadHostFile("pkunzip.exe"), pkunzip);
  EXPECT_EQ(ReadHostFile("qel62pls.cod"), stepUp);
  // Comparing the whole tree, not just the two files, also catches a stray file made from the end
  // marker or the trailer.
  EXPECT_EQ(TreeEntries("."), (std::set<std::string>{"kit/", "kit/program", "kit/pkunzip",
                                                  "kit/stepup", "upgr62.exe", "pkunzip.exe",
                                                  "qel62pls.cod"}));
  EXPECT_EQ(FreeFileNumber(), 1) << "the payload stream was left open";
}

// The 1000 program bytes take offsets 0 to 999, so the first record head is at offset 1000. The
// stream stays open for the caller, who has to close it.
TEST_F(PayloadRecordsTest, OpenPayloadIsPositionedAtTheFirstRecord) {
  WriteHostFile("upgr62.exe", PatternBytes(1000, 4) + RawRecord("a.bin", "abc") + RawTrailer(1000));
  const int stream = OpenPayload("upgr62.exe");
  EXPECT_EQ(FilePosition(stream), 1000);
  CloseFile(stream);
}

// Containers of one record each, the record running to the last byte of the
// file (no end marker): lengths around the 32,000-byte block.
class RecordLengthTest : public RecordsTest,
                         public ::testing::WithParamInterface<std::tuple<std::uint32_t, bool>> {
 protected:
  // The copy path is chosen by a setting outside the fixture, so TearDown puts it back to true
  // whichever value the test ran with.
  void SetUp() override { SetHostCopyEnabled(std::get<1>(GetParam())); }
  void TearDown() override { SetHostCopyEnabled(true); }
};

TEST_P(RecordLengthTest, ContainerWithoutEndMarkerIsReadToItsLastByte) {
  const std::uint32_t length = std::get<0>(GetParam());
  // The length also serves as the seed of the pattern, so each length gets its own data.
  const std::string data = PatternBytes(length, length);
  WriteHostFile("box.cab", RawRecord("data.bin", data));
  EXPECT_EQ(ExtractRecords("box.cab", ".\\"), 0);
  EXPECT_EQ(ReadHostFile("data.bin"), data);
  EXPECT_EQ(FreeFileNumber(), 1) << "the container was left open";
}

// Seven lengths times two copy paths give 14 tests. They cover an empty record, one byte either
// side of a block, exactly one and two blocks, and 100,000 = 3 * 32,000 + 4,000, which ends in a
// part block.
INSTANTIATE_TEST_SUITE_P(
    AroundTheBlock, RecordLengthTest,
    ::testing::Combine(::testing::Values(0u, 1u, 31999u, 32000u, 32001u, 64000u, 100000u),
                       ::testing::Bool()),
    [](const auto& param) {
      // The copy path has to be in the name, as in 32000HostCopy and 32000CopyBuffer, because test
      // names within a suite must be unique.
      return std::to_string(std::get<0>(param.param)) +
             (std::get<1>(param.param) ? "HostCopy" : "CopyBuffer");
    });

// The last block of a record is read whole, into the next record: the walk
// must go on right after the record's own data.
TEST_P(RecordCopyTest, RecordsBackToBackAreEachWrittenWhole) {
  // The 0 puts two heads directly after one another, 32000 ends exactly on a block, and 70001 is
  // two blocks and 6001 bytes. A walk that lost its place after one of them would misread the next
  // head.
  const std::vector<std::uint32_t> lengths = {5, 0, 32000, 70001, 3, 31999};
  std::string container;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // The seed depends on the length alone, so the loop below can build the same bytes again for
    // comparison.
    container += RawRecord("r" + std::to_string(i), PatternBytes(lengths[i], 10 + lengths[i]));
  }
  WriteHostFile("box.cab", container);

  EXPECT_EQ(ExtractRecords("box.cab", ".\\"), 0);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    EXPECT_EQ(ReadHostFile("r" + std::to_string(i)), PatternBytes(lengths[i], 10 + lengths[i]))
        << "record " << i;
  }
}

// The four zero bytes stand where the next head would begin. Stopping there counts as a normal
// end, so the result is still 0 although a well-formed record follows.
TEST_F(PayloadRecordsTest, EndMarkerEndsAContainerEarly) {
  WriteHostFile("box.cab", RawRecord("kept.bin", "kept") + std::string(4, '\0') +
                               RawRecord("after.bin", "never written"));
  EXPECT_EQ(ExtractRecords("box.cab", ".\\"), 0);
  EXPECT_EQ(ReadHostFile("kept.bin"), "kept");
  EXPECT_FALSE(fs::exists("after.bin"));
}

TEST_F(PayloadRecordsTest, NamesArePlacedBelowTheTargetDirectory) {
  // The record name is written with backslashes, as stored in the container. The host path is
  // where the file must appear and is also used as its contents, so a file written to the wrong
  // place shows which record it came from.
  struct Case {
    const char* recordName;
    const char* hostPath;
  };
  // Leading backslashes are dropped however many there are: the third name starts with three and
  // still ends up at a/b/deep.bin below the target.
  const Case cases[] = {
      {"sub\\data.bin", "sub/data.bin"},
      {"\\top.bin", "top.bin"},
      {"\\\\\\a\\b\\deep.bin", "a/b/deep.bin"},
      {"sub\\again.bin", "sub/again.bin"},  // sub exists by now
      {"with space.txt", "with space.txt"},
      {"sub\\..x", "sub/..x"},  // only a whole ".." level leads upward
      {"ab:c", "ab:c"},          // a colon after the first character is no drive
  };
  std::string container;
  for (const Case& c : cases) container += RawRecord(c.recordName, c.hostPath);
  WriteHostFile("box.cab", container);

  EXPECT_EQ(ExtractRecords("box.cab", ".\\"), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(ReadHostFile(c.hostPath), c.hostPath) << c.recordName;
  }
  EXPECT_EQ(TreeEntries("."),
            (std::set<std::string>{"box.cab", "sub/", "sub/data.bin", "sub/again.bin", "top.bin",
                                   "a/", "a/b/", "a/b/deep.bin", "with space.txt", "sub/..x",
                                   "ab:c"}));
}

// The levels named in the record are created below out, not below the current directory. The
// target is passed with its closing backslash, and out itself exists beforehand.
TEST_F(PayloadRecordsTest, TargetDirectoryHoldsTheFileAndItsLevels) {
  fs::create_directory("out");
  WriteHostFile("box.cab", RawRecord("sub\\data.bin", "x") + RawRecord("top.bin", "y"));
  EXPECT_EQ(ExtractRecords("box.cab", "out\\"), 0);
  EXPECT_EQ(ReadHostFile("out/sub/data.bin"), "x");
  EXPECT_EQ(ReadHostFile("out/top.bin"), "y");
  EXPECT_FALSE(fs::exists("sub"));
}

// If the old file were only overwritten from its start, 99,995 of its 100,000 bytes would remain
// behind the 5 new ones.
TEST_P(RecordCopyTest, LongerExistingFileIsReplacedByExactlyTheRecord) {
  WriteHostFile("data.bin", PatternBytes(100000, 7));
  WriteHostFile("box.cab", RawRecord("data.bin", "short"));
  EXPECT_EQ(ExtractRecords("box.cab", ".\\"), 0);
  EXPECT_EQ(ReadHostFile("data.bin"), "short");
}

// On a host that tells case apart, creating data.bin would leave two files. The tree check shows
// that there is one, and that it keeps its old spelling.
TEST_F(PayloadRecordsTest, ExistingFileWhoseNameDiffersInCaseIsTheOneReplaced) {
  WriteHostFile("DATA.BIN", "old contents");
  WriteHostFile("box.cab", RawRecord("data.bin", "new"));
  EXPECT_EQ(ExtractRecords("box.cab", ".\\"), 0);
  EXPECT_EQ(ReadHostFile("DATA.BIN"), "new");
  EXPECT_EQ(TreeEntries("."), (std::set<std::string>{"box.cab", "DATA.BIN"}));
}

// A Unix host starts a program only if its execute bit is set. The text file is the counterpart:
// it must not get the bit.
TEST_F(PayloadRecordsTest, ExtractorIsWrittenExecutable) {
  WriteHostFile("box.cab", RawRecord("pkunzip.exe", "MZ") + RawRecord("notes.txt", "text"));
  EXPECT_EQ(ExtractRecords("box.cab", ".\\"), 0);
  EXPECT_NE(fs::status("pkunzip.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status("notes.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Data cut short by the end of the source still give a file of the declared
// length; what is missing is 0 bytes. Cut inside the whole blocks and inside
// the last part block.
TEST_P(RecordCopyTest, DataCutShortAreZeroFilledToTheDeclaredLength) {
  struct Case {
    std::uint32_t declared;
    std::size_t present;
  };
  // In order: the first block breaks off after 10,000 bytes; the first block is whole and the
  // second breaks off after 8,000; no data at all; and a part block lacking its last byte. The
  // zero fill is then 40,000, 60,000, 64,000 and 1 byte.
  for (const Case c : {Case{50000, 10000}, Case{100000, 40000}, Case{64000, 0}, Case{20, 19}}) {
    const std::string present = PatternBytes(c.present, c.declared);
    // The head goes in on its own because it must declare more bytes than follow it.
    WriteHostFile("box.cab", RawRecordHead("cut.bin", c.declared) + present);
    EXPECT_EQ(ExtractRecords("box.cab", ".\\"), 0) << c.declared;
    EXPECT_EQ(ReadHostFile("cut.bin"), present + std::string(c.declared - c.present, '\0'))
        << c.declared << " declared, " << c.present << " present";
  }
}

TEST_F(PayloadRecordsTest, PayloadStartAtOrPastTheEndOrInsideTheTrailerWritesNothing) {
  const std::string program = PatternBytes(500, 8);
  const std::string records = RawRecord("a.bin", "a");
  // The 8 is the trailer: four bytes of end marker and four of payload start.
  const auto fileSize = static_cast<std::uint32_t>(program.size() + records.size() + 8);
  // The end marker is intact each time and only the start is wrong. fileSize - 4 points at the
  // start field itself and fileSize - 1 at its last byte, so neither leaves a record to read.
  for (const std::uint32_t start : {fileSize, fileSize + 1000, fileSize - 4, fileSize - 1}) {
    WriteHostFile("upgr62.exe", program + records + RawTrailer(start));
    ExtractPayload("upgr62.exe", ".\\");
    EXPECT_EQ(TreeEntries("."), (std::set<std::string>{"upgr62.exe"})) << "start " << start;
    // Giving up early must still close the executable, so file number 1 is free again.
    EXPECT_EQ(FreeFileNumber(), 1);
  }
}

// A plain program has no end marker in front of its last four bytes; whatever
// they hold, they are no payload start.
TEST_F(PayloadRecordsTest, ExecutableWithoutEndMarkerWritesNothing) {
  const std::string lookalike = RawRecord("sprayed.bin", "should not appear");
  const std::string program = PatternBytes(300, 9) + lookalike;
  // The last four bytes do point at the lookalike record at offset 300. Only the bytes 1 to 4 in
  // the place of the end marker show that this is no payload, so without that check sprayed.bin
  // would be written.
  WriteHostFile("upgr62.exe", program + "\x01\x02\x03\x04" + RawLittleEndian32(300));
  ExtractPayload("upgr62.exe", ".\\");
  EXPECT_EQ(TreeEntries("."), (std::set<std::string>{"upgr62.exe"}));

  WriteHostFile("upgr62.exe", "tiny");  // no room for a trailer at all
  ExtractPayload("upgr62.exe", ".\\");
  EXPECT_EQ(TreeEntries("."), (std::set<std::string>{"upgr62.exe"}));
}

// A Windows installer signed after it was built: its records are found in
// front of signing's padding and certificate table. A signed program without
// a payload writes nothing, and the certificate table is never read as records.
TEST_F(PayloadRecordsTest, ASignedExecutablesPayloadEndsInFrontOfItsCertificateTable) {
  std::string program = StandInPeHead();
  program.resize(701, 'p');  // so that signing pads
  const auto start = static_cast<std::uint32_t>(program.size());
  WriteHostFile("upgr62.exe", SignedLikeAuthenticode(program + RawRecord("a.bin", "abc") +
                                                     RawRecord("b.bin", std::string(5, '\0')) + RawTrailer(start)));
  ExtractPayload("upgr62.exe", ".\\");
  EXPECT_EQ(ReadHostFile("a.bin"), "abc");
  EXPECT_EQ(ReadHostFile("b.bin"), std::string(5, '\0'));
  EXPECT_EQ(FreeFileNumber(), 1);

  // The table holds what would read as a record, were it ever read as one
  // (the installer reads only the table's place, not its contents).
  fs::remove("a.bin");
  fs::remove("b.bin");
  std::string signedProgram = SignedLikeAuthenticode(program + std::string(3, 'q'), 144);
  const std::string lookalike = RawRecord("table.bin", "from the table");
  signedProgram.replace(signedProgram.size() - 144, lookalike.size(), lookalike);
  WriteHostFile("upgr62.exe", signedProgram);
  ExtractPayload("upgr62.exe", ".\\");
  EXPECT_EQ(TreeEntries("."), (std::set<std::string>{"upgr62.exe"}));
}

// Opening alone is stricter than extracting: where ExtractPayload quietly writes nothing for a
// file too short for a trailer, OpenPayload throws.
TEST_F(PayloadRecordsTest, OpenPayloadFailuresAreRunTimeErrors) {
  struct Case {
    const char* what;
    std::string contents;
    int number;
  };
  // Three bytes cannot hold the four-byte start field, and 0x80000000 is the first value that a
  // signed 32-bit position cannot hold.
  const Case cases[] = {
      {"shorter than the payload start", "abc", kBadPosition},
      {"payload start of 2^31 or more", PatternBytes(100, 1) + RawTrailer(0x80000000u), kBadPosition},
  };
  for (const Case& c : cases) {
    WriteHostFile("upgr62.exe", c.contents);
    try {
      OpenPayload("upgr62.exe");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), c.number) << c.what;
    }
    // The call threw and so returned no stream number to close. Closing everything lets the next
    // case start with no file open.
    CloseAllFiles();
  }
}

// A missing executable is an error here, whereas ExtractRecords reports a missing container by
// returning -1. Neither may leave an empty file behind.
TEST_F(PayloadRecordsTest, MissingExecutableIsFileNotFoundAndIsNotCreated) {
  try {
    ExtractPayload("upgr62.exe", ".\\");
    ADD_FAILURE() << "no error for a missing executable";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), kFileNotFound);
  }
  EXPECT_TRUE(TreeEntries(".").empty());
}

TEST_F(PayloadRecordsTest, MissingSourceGivesMinusOneAndCreatesNothing) {
  EXPECT_EQ(ExtractRecords("qel62pls.cab", ".\\"), -1);
  EXPECT_EQ(ExtractRecords("", ".\\"), -1);
  EXPECT_TRUE(TreeEntries(".").empty());
}

// Runs each RecordCopyTest once with false and once with true, so both ways of copying must give
// the same files.
INSTANTIATE_TEST_SUITE_P(BothCopyPaths, RecordCopyTest, ::testing::Bool(), CopyPathName);

}  // namespace
}  // namespace qel::test
