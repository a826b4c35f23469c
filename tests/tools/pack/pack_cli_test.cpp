// upgr62-pack as the vendor runs it: an installer built from a plus tree must
// give that tree back through the installer's own payload reader, decoder and
// container reader and the extractor it carries; list and verify must see
// what was built and refuse what was spoilt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/installer_checksum.h"
#include "core/release_block.h"
#include "pack/program_release.h"
#include "pack/lib/record_writer.h"
#include "pack/lib/step_up_encoder.h"
#include "payload/payload_records.h"
#include "payload/step_up_decoder.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "qel_settings.h"
#include "support/case_names.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"
#include "support/child_process.h"
#include "support/zip_builder.h"
#include "zip_segments/central_directory.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

using test::PrintTo;

// Pack runs the built upgr62-pack as a child process and hands back its exit status with standard
// output and standard error kept apart. It goes through the full path that KitProgram gives, so
// tests may empty PATH and still start the packer. The child inherits the working directory and
// environment, which is how TMPDIR, TZ and SOURCE_DATE_EPOCH set in a test reach it.
ProcessResult Pack(const std::vector<std::string>& arguments) {
  return RunProcess(KitProgram("upgr62-pack"), arguments);
}

// The same count and seed give the same bytes on every run, so a test can call Bytes again to
// learn what it wrote earlier instead of keeping a copy.
std::string Bytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; a signed state would
    // overflow.
    state = state * 1103515245u + 12345u;
    // The shift leaves nine bits and the cast keeps the lower eight, so a byte comes from bits 23
    // to 30 of the state. Seed 1 gives state 1103527590, and 1103527590 >> 23 is 131, so the first
    // byte is 0x83. The low bits of such a generator repeat after short cycles and are left out.
    byte = static_cast<char>(state >> 23);
  }
  return bytes;
}

// A plus tree with what the record reader finds hard: an empty file, data of
// exactly two copy blocks, one of a block and a bit, deep directories, names
// beyond ASCII that code page 437 holds.
void MakeEdgePlusTree(const fs::path& root) {
  // Each directory made here ends up holding a file, directly or further down. The records carry
  // files only, by their path, so a directory without files could not come back and the comparison
  // of the trees would fail.
  fs::create_directories(root / "data" / "archive" / "1995");
  fs::create_directories(root / "Stra\u00dfe");
  WriteHostFile(root / "caf\u00e9.txt", "caf\u00e9");
  WriteHostFile(root / "Stra\u00dfe" / "\u00dcbung.dat", Bytes(10, 5));
  WriteHostFile(root / "qel.mgm", "plus marker\r\n");
  // With copy blocks of 32000 bytes, 64000 ends exactly on a block's end, so the reader must not
  // expect a third block. The 32001 bytes of ledger.dat leave a last block of a single byte.
  WriteHostFile(root / "qel.exe", Bytes(64000, 1));
  WriteHostFile(root / "empty.dat", "");
  WriteHostFile(root / "data" / "ledger.dat", Bytes(32001, 2));
  WriteHostFile(root / "data" / "archive" / "1995" / "q1.dat", Bytes(5, 3));
}

// One row of the round trip: which tree is packed and what the test is called.
struct PlusTree {
  // GoogleTest builds the test's name from the label, so labels must be unique within a suite and
  // made of letters and digits. The same holds for the labels of the other tables below.
  const char* label;
  bool fromDemo;  // the shipped demo plus edition, else the edge tree above
};

// The scratch directory is a member, so it exists before the test body runs and goes away after
// it. The bodies use bare relative names and count on it being the working directory.
class PackRoundTripTest : public ::testing::TestWithParam<PlusTree> {
 protected:
  ScratchDir scratch_;
};

// The way back uses the installer's own parts in the order the installer needs them: the payload
// gives the extractor and qel62pls.cod, decoding gives qel62pls.zip, the extractor takes
// qel62pls.cab out of that, and the record reader turns the container into files. Each step reads
// a file the step before it wrote, so the checks between steps are ASSERTs.
TEST_P(PackRoundTripTest, TheInstallerGetsThePlusTreeBackByteForByte) {
  // The edge tree is named through scratch_.path() and not as a bare "plus", because the working
  // directory moves to product halfway through and the tree is read again after that.
  const fs::path plus =
      GetParam().fromDemo ? fs::path(QEL_SOURCE_DIR) / "demo" / "plus" : scratch_.path() / "plus";
  if (!GetParam().fromDemo) MakeEdgePlusTree(plus);
  fs::create_directory("product");
  WriteHostFile("program", StandInInstallerProgram());

  const ProcessResult built =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
            "--plus", plus.string(), "--output", "product/upgr62.exe"});
  ASSERT_EQ(built.status, 0) << built.err;
  // The vendor ships this file to be started directly, so the packer has to set the execute bit
  // itself. Content checks alone would not notice its absence.
  EXPECT_NE(fs::status("product/upgr62.exe").permissions() & fs::perms::owner_exec,
            fs::perms::none);

  // From here on relative names mean files in product, and the unpacking steps write there because
  // they are given ".\\" as their target.
  fs::current_path("product");
  {
    // The installer's functions run inside this test process and work through the machine that
    // MachineScope puts in place for the scripted front end. The block ends the scope before the
    // extractor is started as a real host process, and a fresh one is opened for the last step.
    ScriptedFrontEnd frontEnd;
    MachineScope scope(frontEnd);
    ExtractPayload("upgr62.exe", ".\\");
    // A fatal check, because the next step executes this very file: a damaged extractor should be
    // reported here and not as a puzzling failure to unzip.
    ASSERT_EQ(ReadHostFile("pkunzip.exe"), ReadHostFile(KitProgram("pkunzip.exe")));
    DecodeStepUpFile("qel62pls.cod", "qel62pls.zip");
  }
  // The extractor that came out of the payload, not the one in the build tree.
  const ProcessResult unzipped =
      RunProcess(fs::current_path() / "pkunzip.exe", {"-o", "qel62pls.zip"});
  ASSERT_EQ(unzipped.status, 0) << unzipped.err;
  {
    ScriptedFrontEnd frontEnd;
    MachineScope scope(frontEnd);
    // ExtractRecords reports success as 0. Only after this call do the plus files themselves lie
    // in product.
    ASSERT_EQ(ExtractRecords("qel62pls.cab", ".\\"), 0);
  }

  // The directory must hold the plus tree and the six files made on the way, nothing else.
  // Comparing whole listings catches a stray or misnamed file as well as a missing one.
  std::vector<std::string> expected = ListTree(plus);
  for (const char* made :
       {"pkunzip.exe", "qel62pls.cab", "qel62pls.cod", "qel62pls.zip", "upgr62.exe", "upgr62.exe.sha256"}) {
    expected.push_back(made);
  }
  // The six names were appended behind the tree's names, while ListTree(".") comes back in sorted
  // order, so the two lists agree only after this sort.
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(ListTree("."), expected);
  for (const std::string& name : ListTree(plus)) {
    // ListTree marks a directory with a trailing slash. Directories were already compared by the
    // listing above and have no bytes to read.
    if (name.back() != '/') {
      EXPECT_EQ(ReadHostFile(name), ReadHostFile(plus / name)) << name;
    }
  }
}

// The demo row checks the tree that is really shipped, the edge row the sizes and names that the
// demo tree need not contain.
INSTANTIATE_TEST_SUITE_P(Trees, PackRoundTripTest,
                         ::testing::Values(PlusTree{"Demo", true}, PlusTree{"EdgeCases", false}),
                         [](const auto& param) { return std::string(param.param.label); });

// --- A built installer: list and verify ---------------------------------------

// Every line of text split at white space.
std::vector<std::vector<std::string>> Words(const std::string& text) {
  // Splitting at blanks lets the tests compare columns without knowing how wide the packer pads
  // them. A blank line yields an empty list and keeps its place, so lines.front() is the first
  // line of the output. A file name with a blank in it would fall apart into two words; the names
  // looked up here have none.
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    lines.emplace_back(std::istream_iterator<std::string>(words),
                       std::istream_iterator<std::string>());
  }
  return lines;
}

// Each test gets a freshly built installer of known parts, on disk as upgr62.exe and in memory as
// installer_. Tests that spoil it change a copy of the string and write that under a new name. The
// size helpers work out the layout: the program, then two records of a 124-byte header with data
// behind it, then the 8-byte trailer.
class BuiltInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory("plus");
    WriteHostFile("plus/qel.mgm", "marker");
    WriteHostFile("plus/qel.exe", Bytes(70000, 9));
    // The text and seed are repeated in the ProgramWithOtherKeys row further down, which needs a
    // program of exactly this length. Change them in both places together.
    WriteHostFile("program", StandInInstallerProgram("stand-in program " + Bytes(3000, 4)));
    const ProcessResult built =
        Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
              "--plus", "plus", "--output", "upgr62.exe"});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to slice an
    // empty installer_.
    ASSERT_EQ(built.status, 0) << built.err;
    installer_ = ReadHostFile("upgr62.exe");
  }

  // The size is read from the input file, not from the installer. It fits the copy inside because
  // the packer fills in the program's release block without changing its length, so a test must
  // leave the file "program" as SetUp wrote it.
  std::size_t ProgramSize() const { return fs::file_size("program"); }
  std::size_t ExtractorSize() const { return fs::file_size(KitProgram("pkunzip.exe")); }
  // This is where the header of the second record starts; its data begin 124 bytes later. With a
  // program of 5000 bytes and an extractor of 40000, the header lies at 5000 + 124 + 40000 = 45124
  // and the data at 45248.
  std::size_t StepUpOffset() const { return ProgramSize() + 124 + ExtractorSize(); }
  // What remains between the second record's header and the trailer is the step-up file. If the
  // installer in the example above were 100000 bytes long, the trailer would start at 99992 and
  // the size would be 99992 - 45124 - 124 = 54744.
  std::size_t StepUpSize() const {
    const std::size_t end = installer_.size() - 8;
    return end - StepUpOffset() - 124;
  }

  ScratchDir scratch_;
  std::string installer_;
};

// The expected rows are computed from the sizes of the input files, so they check the packer's
// figures independently. A row gives the name, the length of the data without the header, and the
// offset of the header, not of the data.
TEST_F(BuiltInstallerTest, ListShowsBothRecordsAtTheirOffsets) {
  const ProcessResult listed = Pack({"list", "upgr62.exe"});
  ASSERT_EQ(listed.status, 0) << listed.err;

  const auto lines = Words(listed.out);
  const std::vector<std::string> extractor{"pkunzip.exe", std::to_string(ExtractorSize()),
                                           std::to_string(ProgramSize())};
  const std::vector<std::string> stepUp{"qel62pls.cod", std::to_string(StepUpSize()),
                                        std::to_string(StepUpOffset())};
  EXPECT_NE(std::find(lines.begin(), lines.end(), extractor), lines.end()) << listed.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), stepUp), lines.end()) << listed.out;
  // The end marker is the 8-byte trailer, so its offset is also where the second record's data
  // stop.
  EXPECT_NE(listed.out.find("end marker at offset " + std::to_string(installer_.size() - 8)),
            std::string::npos);
}

// With --program the packer can compare the program in the installer with the file it was built
// from. The name qel.mgm in the output shows that verify went all the way into the container and
// did not stop at the outer records.
TEST_F(BuiltInstallerTest, VerifyPassesOnWhatWasBuilt) {
  const ProcessResult verified = Pack({"verify", "--program", "program", "upgr62.exe"});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_NE(verified.out.find("qel.mgm"), std::string::npos);
}

// The step-up data are deciphered and enciphered again with other keys, in place and at the same
// length. Headers, offsets and trailer stay valid, so only an attempt to decode the data can tell
// that something is wrong.
TEST_F(BuiltInstallerTest, VerifyRefusesAStepUpFileEncipheredWithOtherKeys) {
  std::string spoilt = installer_;
  // StepUpOffset points at the record's header. The 124 must be added, or the cipher would work on
  // the header and break the layout instead.
  auto* data = reinterpret_cast<std::uint8_t*>(spoilt.data()) + StepUpOffset() + 124;
  const std::span<std::uint8_t> stepUp(data, StepUpSize());
  pack::DecipherStepUp(stepUp);
  pack::EncipherStepUp(stepUp,
                       pack::StepUpKeys{"another-subtraction-key", "and another exclusive-or key"});
  // The new name matters: upgr62.exe has a checksum file beside it, while other-keys.exe has none,
  // so the refusal cannot come from a checksum file.
  WriteHostFile("other-keys.exe", spoilt);

  const ProcessResult verified = Pack({"verify", "other-keys.exe"});

  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.err.find("does not decode into a sound ZIP archive with this build's keys"),
            std::string::npos)
      << verified.err;
}

TEST_F(BuiltInstallerTest, VerifyRefusesADamagedStepUpFile) {
  std::string spoilt = installer_;
  // One flipped bit in the middle of the data, far from the headers, keeps each length and offset
  // as it was. Verify has to find it by checking the archive's contents.
  spoilt[StepUpOffset() + 124 + StepUpSize() / 2] ^= 0x10;
  WriteHostFile("damaged.exe", spoilt);

  const ProcessResult verified = Pack({"verify", "damaged.exe"});

  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.err.find("qel62pls.cod does not decode into a sound ZIP archive"),
            std::string::npos)
      << verified.err;
}

// The packer's listing is checked against a checksum that the test computes itself with zlib from
// the regenerated file, so an error shared by packing and listing would still show.
TEST_F(BuiltInstallerTest, ContentsListsThePlusFilesWithSizeAndCrc) {
  const ProcessResult listed = Pack({"contents", "upgr62.exe"});
  ASSERT_EQ(listed.status, 0) << listed.err;

  const std::string exe = Bytes(70000, 9);
  // Eight hexadecimal digits and the terminating zero. The %08lx below pads with zeros, without
  // which a checksum with a small leading digit would not match the listing's column.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lx",
                crc32_z(0, reinterpret_cast<const Bytef*>(exe.data()), exe.size()));
  const auto lines = Words(listed.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::vector<std::string>{"qel.exe", "70000", crc}),
            lines.end())
      << listed.out;
  // The 70000 bytes of qel.exe and the 6 bytes of "marker" make 70006.
  EXPECT_NE(listed.out.find("2 files, 70006 bytes"), std::string::npos) << listed.out;
  // The listing equals what SetUp left, so contents has to remove whatever it unpacks on the way,
  // or unpack nothing into the working directory.
  EXPECT_EQ(ListTree("."), (std::vector<std::string>{"plus/", "plus/qel.exe", "plus/qel.mgm",
                                                     "program", "upgr62.exe", "upgr62.exe.sha256"}));
}

// Spoilt installers that only the identity marks tell apart from sound ones.
struct SpoiltIdentity {
  const char* label;
  // The function changes the copy in place and must keep its length, since the records behind the
  // program are found by offset. A plain function pointer is enough because the lambdas in the
  // table capture nothing.
  void (*spoil)(std::string& installer, std::size_t programSize);
  const char* message;
};

// WithParamInterface adds the parameter only. TestWithParam would bring in a second
// ::testing::Test base beside the one that BuiltInstallerTest already has. The other parameterised
// fixtures built on an existing one follow the same pattern.
class SpoiltIdentityTest : public BuiltInstallerTest,
                           public ::testing::WithParamInterface<SpoiltIdentity> {};

// No --program is given, so verify cannot compare with a file and has to judge by the identity
// marks inside the installer. The word "sound" must be absent from standard output too, or a
// reader might see a verdict of success beside the error.
TEST_P(SpoiltIdentityTest, VerifyRefusesIt) {
  std::string spoilt = installer_;
  GetParam().spoil(spoilt, ProgramSize());
  WriteHostFile("spoilt.exe", spoilt);

  const ProcessResult verified = Pack({"verify", "spoilt.exe"});

  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.err.find(GetParam().message), std::string::npos) << verified.err;
  EXPECT_EQ(verified.out.find("sound"), std::string::npos) << verified.out;
}

// Each row replaces a whole part by another of equal length: the program by one with other keys,
// the program by bytes without a mark, or the extractor's data by filler.
INSTANTIATE_TEST_SUITE_P(
    Marks, SpoiltIdentityTest,
    ::testing::Values(
        SpoiltIdentity{"ProgramWithOtherKeys",
                       [](std::string& installer, std::size_t programSize) {
                         const std::string other = StandInInstallerProgram(
                             "stand-in program " + Bytes(3000, 4), "another-subtraction-key",
                             "and another exclusive-or key");
                         // A program of another length would shift the records and cause a layout
                         // error instead of the one expected. ASSERT leaves only this lambda; the
                         // test then runs on with an unspoilt copy and fails there as well.
                         ASSERT_EQ(other.size(), programSize);
                         installer.replace(0, programSize, other);
                       },
                       "the installer's program deciphers with other keys"},
        SpoiltIdentity{"ProgramWithoutMark",
                       [](std::string& installer, std::size_t programSize) {
                         installer.replace(0, programSize, std::string(programSize, 'P'));
                       },
                       "the installer's program is not the installer program upgr62 of this kit"},
        SpoiltIdentity{"ExtractorReplaced",
                       [](std::string& installer, std::size_t programSize) {
                         // The data start behind the record's header, which is kept. The record
                         // still carries the right name and length, so only its contents give it
                         // away.
                         const std::size_t data = programSize + 124;
                         const std::size_t length = fs::file_size(KitProgram("pkunzip.exe"));
                         installer.replace(data, length, std::string(length, 'X'));
                       },
                       "its record pkunzip.exe is not the extractor pkunzip.exe of this kit"}),
    [](const auto& param) { return std::string(param.param.label); });

// An installer put together by hand, as another tool might: a container
// whose names the installer cannot keep.
struct HandMadeContainer {
  // One row: the records of a container in the order they are written, and the complaint that
  // verify should make about them.
  const char* label;
  // Names are given as they stand in a record, with a backslash between folders, because
  // BuildRecord gets them directly and no packer turns them from host paths.
  std::vector<std::pair<std::string, std::string>> records;  // name, data
  // The test reads the first character to tell the two cases apart, so the pointer must not be
  // null.
  const char* message;  // empty: the container is sound
};

class VerifyNameRulesTest : public ::testing::TestWithParam<HandMadeContainer> {
 protected:
  ScratchDir scratch_;
};

// The container is assembled with the test's own helpers because the packer refuses such names in
// a plus tree before it writes anything. From the inside out: records make the container, the
// container becomes the one entry of a ZIP archive, the archive is enciphered, and it goes into a
// payload behind the program and the extractor.
TEST_P(VerifyNameRulesTest, VerifyJudgesTheContainersNames) {
  std::string cab;
  for (const auto& [name, data] : GetParam().records) cab += BuildRecord(name, data);
  std::string zip = BuildRawZip({RawZipEntry{"qel62pls.cab", cab}});
  // Enciphering changes the string in place and must come before BuildRecord takes the bytes
  // below. Without explicit keys the build's own are used, so verify can decode the result.
  pack::EncipherStepUp(std::span(reinterpret_cast<std::uint8_t*>(zip.data()), zip.size()));
  const std::string program = StandInInstallerProgram();
  std::string installer = program + BuildRecord("pkunzip.exe", ReadHostFile(KitProgram("pkunzip.exe"))) +
                                BuildRecord("qel62pls.cod", zip);
  // The trailer is made from the program's size, which is the offset at which the first record
  // begins.
  const auto trailer = PayloadTrailerBytes(static_cast<std::uint32_t>(program.size()));
  installer += std::string(trailer.begin(), trailer.end());
  WriteHostFile("upgr62.exe", installer);
  WriteHostFile("program", program);

  const ProcessResult verified = Pack({"verify", "--program", "program", "upgr62.exe"});

  if (*GetParam().message == '\0') {
    // This case supports the others: it shows that an installer assembled this way passes, so the
    // refusals in the other rows come from the names and not from the assembly.
    EXPECT_EQ(verified.status, 0) << verified.err;  // the hand-made installer itself is sound
  } else {
    EXPECT_EQ(verified.status, 1);
    EXPECT_NE(verified.err.find(GetParam().message), std::string::npos) << verified.err;
  }
}

// The device row shows that neither a folder in front nor an extension behind hides the name AUX.
// In CaseTwins the files differ and only their folders clash. InstallerName shows that the
// installer's own names are matched without regard to case. Each row but Twice's neighbours aside
// also carries qel.mgm, so a missing marker cannot be the complaint.
INSTANTIATE_TEST_SUITE_P(
    Names, VerifyNameRulesTest,
    ::testing::Values(
        HandMadeContainer{"Sound", {{"qel.mgm", "m"}}, ""},
        HandMadeContainer{"Device",
                          {{"sub\\aux.dat", "x"}, {"qel.mgm", "m"}},
                          "\"sub\\aux.dat\" has the name of the DOS device AUX"},
        HandMadeContainer{"CaseTwins",
                          {{"Docs\\a", "x"}, {"docs\\b", "y"}, {"qel.mgm", "m"}},
                          "\"Docs\" and \"docs\" are one name to DOS"},
        HandMadeContainer{"FileAndFolder",
                          {{"data", "x"}, {"data\\b", "y"}, {"qel.mgm", "m"}},
                          "\"data\" is the name of a file and of a folder"},
        HandMadeContainer{"Twice", {{"a.txt", "x"}, {"a.txt", "y"}, {"qel.mgm", "m"}},
                          "\"a.txt\" is given twice"},
        HandMadeContainer{"InstallerName", {{"QEL.VRS", "x"}, {"qel.mgm", "m"}},
                          "is named like the installer's own file qel.vrs"}),
    [](const auto& param) { return std::string(param.param.label); });

// How many bytes are taken off the end of a sound installer.
struct Truncation {
  const char* label;
  std::size_t bytesCut;
};

class TruncatedInstallerTest : public BuiltInstallerTest,
                               public ::testing::WithParamInterface<Truncation> {};

// A download that stopped early must be reported by both commands with the offset at which reading
// failed, so the vendor can see how far the file is good.
TEST_P(TruncatedInstallerTest, ListAndVerifyNameTheBreak) {
  WriteHostFile("cut.exe", installer_.substr(0, installer_.size() - GetParam().bytesCut));

  const ProcessResult verified = Pack({"verify", "cut.exe"});
  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.err.find("breaks at offset"), std::string::npos) << verified.err;

  // With --payload the file is read as an installer whatever its end looks like, so list does not
  // have to work out the kind of a file whose trailer is damaged.
  const ProcessResult listed = Pack({"list", "--payload", "cut.exe"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.err.find("breaks at offset"), std::string::npos) << listed.err;
}

// Cutting 4 bytes leaves half the 8-byte trailer. Cutting 8 ends the file exactly behind the last
// record, where only the missing trailer tells. Cutting 100 takes the trailer and 92 bytes of the
// step-up data, so that record is shorter than its header says.
INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedInstallerTest,
                         ::testing::Values(Truncation{"TrailerHalf", 4},
                                           Truncation{"TrailerWhole", 8},
                                           Truncation{"IntoTheStepUpFile", 100}),
                         [](const auto& param) { return std::string(param.param.label); });

// A container made by the cab command has no program in front, so its offsets count from 0.
TEST_F(BuiltInstallerTest, ListReadsAContainerToo) {
  ASSERT_EQ(Pack({"cab", "plus", "plus.cab"}).status, 0);

  const ProcessResult listed = Pack({"list", "plus.cab"});

  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto lines = Words(listed.out);
  EXPECT_EQ(lines.front(), (std::vector<std::string>{"record", "container"}));
  const std::vector<std::string> exe{"qel.exe", "70000", "0"};
  // The marker is the last record. It starts behind the 124-byte header and 70000 bytes of
  // qel.exe, at 70124, and holds the 6 bytes of "marker".
  const std::vector<std::string> marker{"qel.mgm", "6", std::to_string(124 + 70000)};
  EXPECT_NE(std::find(lines.begin(), lines.end(), exe), lines.end()) << listed.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), marker), lines.end()) << listed.out;
}

// Both files are sound, only the option is wrong. The message has to say what the file is, so that
// the user corrects the option and does not take the file for damaged.
TEST_F(BuiltInstallerTest, ListSaysWhatAFileIsWhenTheOptionNamesTheOtherKind) {
  ASSERT_EQ(Pack({"cab", "plus", "plus.cab"}).status, 0);

  const ProcessResult asContainer = Pack({"list", "--container", "upgr62.exe"});
  const ProcessResult asPayload = Pack({"list", "--payload", "plus.cab"});

  EXPECT_EQ(asContainer.status, 1);
  EXPECT_NE(asContainer.err.find("\"upgr62.exe\" is a built installer, not a record container"),
            std::string::npos)
      << asContainer.err;
  EXPECT_EQ(asPayload.status, 1);
  EXPECT_NE(asPayload.err.find("\"plus.cab\" is a record container, not a built installer"),
            std::string::npos)
      << asPayload.err;
}

// The checksum file is tested in three states: as built, spoilt in three ways, and absent. The
// installer itself stays the same throughout, so each change in the result comes from that file.
TEST_F(BuiltInstallerTest, VerifyChecksTheChecksumFileBesideTheInstaller) {
  const ProcessResult verified = Pack({"verify", "--program", "program", "upgr62.exe"});
  ASSERT_EQ(verified.status, 0) << verified.err;
  // The first 64 characters are the SHA-256 digest in hexadecimal, 32 bytes at two digits each.
  // The line goes on with two blanks and the file name. It is read before the loop overwrites the
  // file, because one of the spoilt lines reuses the digest.
  const std::string sums = ReadHostFile("upgr62.exe.sha256");
  EXPECT_NE(verified.out.find("SHA-256 " + sums.substr(0, 64) + ", as upgr62.exe.sha256 says"),
            std::string::npos)
      << verified.out;
  // Quiet leaves nothing but errors and warnings.
  const ProcessResult quiet = Pack({"verify", "-q", "--program", "program", "upgr62.exe"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");

  struct Spoilt {
    const char* label;
    std::string checksums;
    const char* message;
  };
  // The rows fail at different points: a well-formed line with a wrong digest, the right digest
  // for a file of another name, and a line without any digest. In the first, the message quotes
  // the start of the 64 zeros.
  const Spoilt spoilt[] = {
      {"another digest", std::string(64, '0') + "  upgr62.exe\n", "but \"upgr62.exe.sha256\" says 0000"},
      {"another file's", sums.substr(0, 64) + "  other.exe\n", "is the checksum of \"other.exe\""},
      {"no checksum line", "upgr62.exe\n", "is no checksum line"},
  };
  for (const Spoilt& s : spoilt) {
    WriteHostFile("upgr62.exe.sha256", s.checksums);
    const ProcessResult refused = Pack({"verify", "--program", "program", "upgr62.exe"});
    EXPECT_EQ(refused.status, 1) << s.label;
    EXPECT_NE(refused.err.find(s.message), std::string::npos) << s.label << ": " << refused.err;
  }
  fs::remove("upgr62.exe.sha256");
  // A missing checksum file is no error, since the installer may well be copied without it.
  EXPECT_EQ(Pack({"verify", "--program", "program", "upgr62.exe"}).status, 0);
}

// A segment table that fits its entry but whose segments do not inflate on
// their own: pkunzip.exe reads the entry in one stream instead, as any ZIP
// reader does, and verify says so rather than promising segments.
TEST(SegmentedArchiveProofTest, VerifySaysHowTheExtractorReadsATableThatDoesNotHold) {
  // This test has no fixture, so the scratch directory has to be the first object: all relative
  // names below belong in it.
  const ScratchDir scratch;
  fs::create_directory("plus");
  WriteHostFile("plus/qel.mgm", "marker");
  WriteHostFile("plus/big.dat", Bytes(3 * 1024 * 1024 + 500, 7));  // random: four segments
  WriteHostFile("program", StandInInstallerProgram());
  ASSERT_EQ(Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
                  "--plus", "plus", "--output", "upgr62.exe"})
                .status,
            0);
  // The unchanged installer is verified first. It proves that the table held before the change, so
  // the different answer at the end is due to the moved boundary alone.
  const ProcessResult sound = Pack({"verify", "--program", "program", "upgr62.exe"});
  ASSERT_EQ(sound.status, 0) << sound.err;
  EXPECT_NE(sound.out.find("4 segments inflating as pkunzip.exe inflates them"), std::string::npos)
      << sound.out;

  // Only the archive's tail, where its central directory lies, is read and
  // changed in place: the test process stays small, as the memory test of
  // the extractor needs its parent to be.
  fs::copy_file("upgr62.exe", "moved.exe");
  // Both record headers are counted here, so this is the offset of the step-up data themselves,
  // unlike StepUpOffset in the fixture above, which gives the header.
  const std::size_t stepUp = fs::file_size("program") + 124 + fs::file_size(KitProgram("pkunzip.exe")) + 124;
  const std::size_t zipBytes = fs::file_size("moved.exe") - 8 - stepUp;
  // The tail is the last 80 KiB and up to 666 bytes more, because its start is rounded down to a
  // multiple of the 667-byte cipher block. For 3200000 bytes, 3200000 - 81920 = 3118080 rounds
  // down to 3117558 and leaves a tail of 82442. An archive of 80 KiB or less is taken whole, which
  // also keeps the unsigned subtraction from wrapping.
  const std::size_t tailStart = zipBytes > 80 * 1024 ? (zipBytes - 80 * 1024) / 667 * 667 : 0;
  std::string tail(zipBytes - tailStart, '\0');
  // Opening for both reading and writing keeps the contents; opening for writing alone would empty
  // the file.
  std::fstream file("moved.exe", std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(stepUp + tailStart));
  file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  // The span points into the string's own storage, so the cipher changes the text in place. The
  // string must not be resized while such a span is in use.
  const auto bytes = [](std::string& text) {
    return std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  };
  // The position within a block matters to the cipher, so this works only because tailStart is a
  // block boundary. The same holds when the tail is enciphered again below.
  pack::DecipherStepUp(bytes(tail));  // the tail starts a cipher block
  // Bytes before the tail (the entry's local header) are read and deciphered
  // from the whole cipher blocks that hold them.
  const zipseg::ReadAt read = [&](std::uint64_t at, std::span<std::uint8_t> into) {
    // A request beyond the archive's end is refused, so the trailer behind it is not handed out as
    // archive data.
    if (at + into.size() > zipBytes) return false;
    if (at >= tailStart) {
      std::memcpy(into.data(), tail.data() + (at - tailStart), into.size());
      return true;
    }
    // Rounding down finds the start of the block that holds the offset. With blocks of 667 bytes,
    // a request for 30 bytes at 1000 starts at 667, reads 363 bytes, deciphers them and hands over
    // the last 30. The end is not rounded up: a block can be deciphered as far as it was read.
    const std::uint64_t blockStart = at / kDecodeBlockBytes * kDecodeBlockBytes;
    std::string blocks(at + into.size() - blockStart, '\0');
    std::ifstream in("moved.exe", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(stepUp + blockStart));
    if (!in.read(blocks.data(), static_cast<std::streamsize>(blocks.size()))) return false;
    pack::DecipherStepUp(bytes(blocks));
    std::memcpy(into.data(), blocks.data() + (at - blockStart), into.size());
    return true;
  };
  const std::vector<zipseg::SegmentedEntry> entries = zipseg::FindSegmentedEntries(read, zipBytes);
  // Only big.dat's container is in the archive, as a single entry large enough for a segment
  // table. With any other count, entries[0] below would not be the entry meant.
  ASSERT_EQ(entries.size(), 1u);
  // A copy, so that the original table is still there to be encoded and searched for in the tail.
  zipseg::SegmentTable moved = entries[0].table;
  ASSERT_EQ(moved.compressedBytes.size(), 4u);
  // Taking one byte from the second segment and giving it to the first moves the boundary between
  // them by one. The total stays equal to the entry's compressed size, so a check of the sum
  // passes, but the second segment no longer starts where its compressed data do.
  moved.compressedBytes[0] += 1;  // the same sum: the table still fits the entry
  moved.compressedBytes[1] -= 1;
  const std::vector<std::uint8_t> was = zipseg::EncodeSegmentField(entries[0].table);
  const std::vector<std::uint8_t> now = zipseg::EncodeSegmentField(moved);
  // The new field must be exactly as long as the old one. Otherwise the replacement would shift
  // the rest of the central directory and spoil the archive in another way than intended.
  ASSERT_EQ(was.size(), now.size());
  // The table is found by its encoded bytes, not by parsing the directory. Searching from the back
  // takes the last match, which is the one in the central directory at the archive's end.
  const std::size_t field = tail.rfind(std::string(was.begin(), was.end()));
  ASSERT_NE(field, std::string::npos);
  tail.replace(field, now.size(), std::string(now.begin(), now.end()));
  // The file has to hold enciphered data again, so this comes after the replacement and before the
  // write.
  pack::EncipherStepUp(bytes(tail));
  file.seekp(static_cast<std::streamoff>(stepUp + tailStart));
  file.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  // Closing writes out what the stream still buffers. The checksum below reads the file through a
  // descriptor of its own and would otherwise be taken over the old bytes.
  file.close();
  // The change is the test's, not damage in transit: the installer's own
  // checksum is made to hold again.
  {
    const std::optional<std::uint64_t> block = pack::FindReleaseBlockInFile("moved.exe");
    ASSERT_TRUE(block.has_value());
    const int fd = open("moved.exe", O_RDWR);
    ASSERT_GE(fd, 0);
    // The checksum lies at a fixed distance from the start of the release block. InstallerChecksum
    // is told that place, and the result is written back to it. This must be the last change to
    // moved.exe, as any later one would make the checksum wrong again.
    const std::uint64_t slot = *block + kReleaseChecksumAt;
    const ChecksumResult sum = InstallerChecksum(fd, fs::file_size("moved.exe"), slot);
    ASSERT_TRUE(sum.read) << sum.problem;
    // pwrite may write less than asked, so its result is compared with the full length and not
    // just with -1.
    ASSERT_EQ(pwrite(fd, sum.checksum.data(), sum.checksum.size(), static_cast<off_t>(slot)),
              static_cast<ssize_t>(sum.checksum.size()));
    close(fd);
  }

  // The extractor reads the archive, the moved table aside.
  {
    std::ifstream in("moved.exe", std::ios::binary);
    std::ofstream out("moved.cod", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(stepUp));
    std::vector<char> block(1 << 16);
    // The step-up data are copied out 64 KiB at a time. The counter stops the loop after zipBytes,
    // so the last piece is shorter and the 8-byte trailer is left behind.
    for (std::size_t left = zipBytes; left > 0;) {
      const std::size_t size = std::min(left, block.size());
      in.read(block.data(), static_cast<std::streamsize>(size));
      out.write(block.data(), static_cast<std::streamsize>(size));
      left -= size;
    }
  }
  ASSERT_EQ(Pack({"decode", "moved.cod", "moved.zip"}).status, 0);
  fs::create_directory("unpacked");
  const ProcessResult extracted = RunProcess(KitProgram("pkunzip.exe"), {"-o", "moved.zip", "unpacked"});
  // Verify may pass such an archive only because the extractor really copes with it, so that is
  // proved first by running the extractor.
  ASSERT_EQ(extracted.status, 0) << "pkunzip.exe refused the moved table: " << extracted.err;

  const ProcessResult proved = Pack({"verify", "--program", "program", "moved.exe"});
  // The table is only a help for reading faster, so one that does not hold leaves the installer
  // usable: the status is 0 and the report says how the entry is read.
  EXPECT_EQ(proved.status, 0) << proved.err;
  EXPECT_NE(proved.out.find("1 entry whose segment table does not hold, read in one stream as pkunzip.exe "
                            "reads them"),
            std::string::npos)
      << proved.out;
  EXPECT_EQ(proved.out.find("segments inflating"), std::string::npos) << proved.out;
}

// --- Reproducible installers ---------------------------------------------------------

class ReproducibleBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeEdgePlusTree("plus");
    WriteHostFile("program", StandInInstallerProgram());
  }
  // Returns the bytes of the new installer for comparison. The check is an EXPECT because ASSERT
  // returns without a value and cannot be used in a function that gives one back.
  std::string Build(const std::string& output) {
    const ProcessResult built =
        Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
              "--plus", "plus", "--output", output});
    EXPECT_EQ(built.status, 0) << built.err;
    return ReadHostFile(output);
  }
  ScratchDir scratch_;
};

TEST_F(ReproducibleBuildTest, TheSameInputsGiveTheSameBytesWhateverTheFilesTimes) {
  // The variable could be set in the environment the tests run in and would reach the packer, so
  // it is cleared before the first build.
  unsetenv("SOURCE_DATE_EPOCH");
  const std::string first = Build("first.exe");
  for (const auto& item : fs::recursive_directory_iterator("plus")) {
    // About 400 days back changes the year as well as the day, so any file or directory time that
    // got into the installer would make the bytes differ.
    fs::last_write_time(item.path(), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  }

  const std::string second = Build("second.exe");

  EXPECT_EQ(first.size(), second.size());
  // EXPECT_TRUE on the comparison keeps a failure readable; EXPECT_EQ would print both binaries.
  // The sizes are compared apart from that to give a first hint.
  EXPECT_TRUE(first == second) << "the installers differ";
}

// The DOS date and time of the step-up archive's entry, from its local header.
std::pair<unsigned, unsigned> ZipEntryDateAndTime(const std::string& installer) {
  const std::size_t stepUp = StandInInstallerProgram().size() + 124 +
                             fs::file_size(KitProgram("pkunzip.exe")) + 124;
  std::string zip = installer.substr(stepUp, installer.size() - 8 - stepUp);
  pack::DecipherStepUp(std::span(reinterpret_cast<std::uint8_t*>(zip.data()), zip.size()));
  // Going through unsigned char keeps bytes of 0x80 and above from becoming negative before they
  // are shifted, and at() throws if the header is cut short.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(zip.at(at)); };
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04"));
  // A ZIP local header holds the time at offset 10 and the date at 12, both with the low byte
  // first. For 2000-01-01 the date is 20 * 512 + 1 * 32 + 1 = 10273, or 0x2821, so byte 12 is 0x21
  // and byte 13 is 0x28.
  return {byte(12) | byte(13) << 8u, byte(10) | byte(11) << 8u};
}

TEST_F(ReproducibleBuildTest, TheArchiveTimeIsFixedAndTheTimeZoneDoesNotMatter) {
  unsetenv("SOURCE_DATE_EPOCH");
  // One build runs with the zone set to Tokyo and the other with TZ unset. If the packer turned
  // its fixed time into local time, the two would differ or the date checked below would be wrong.
  setenv("TZ", "Asia/Tokyo", 1);
  const std::string tokyo = Build("tokyo.exe");
  unsetenv("TZ");

  // 2000-01-01 00:00:00: year 20 after 1980, month 1, day 1; time 0.
  EXPECT_EQ(ZipEntryDateAndTime(tokyo), std::make_pair((20u << 9) | (1u << 5) | 1u, 0u));
  EXPECT_TRUE(tokyo == Build("here.exe"));
}

TEST_F(ReproducibleBuildTest, SourceDateEpochSetsTheArchiveTime) {
  unsetenv("SOURCE_DATE_EPOCH");
  const std::string fixed = Build("fixed.exe");
  // 1700000000 is 2023-11-14 22:13:20 UTC, far from the fixed time of 2000-01-01, so the dated
  // installer must differ from the fixed one. Two builds with the same value must agree.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const std::string dated = Build("dated.exe");
  const std::string again = Build("again.exe");
  setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
  const ProcessResult refused =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
            "--plus", "plus", "--output", "refused.exe"});
  // The environment belongs to the whole test process, so the unusable value has to go before
  // another test builds something.
  unsetenv("SOURCE_DATE_EPOCH");

  EXPECT_FALSE(fixed == dated);
  EXPECT_TRUE(dated == again);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("SOURCE_DATE_EPOCH is \"yesterday\", not a whole number of seconds"),
            std::string::npos)
      << refused.err;
  // A wrong value must stop the build before an output appears; falling back to the fixed time
  // unnoticed would give the vendor an installer with a time he did not ask for.
  EXPECT_FALSE(fs::exists("refused.exe"));
}

// --- Progress -------------------------------------------------------------------------

// Everything the program wrote to a terminal (standard output and error both).
std::string RunOnTerminal(const std::vector<std::string>& arguments) {
  // The strings own the characters and argv only points into them, so the list must be complete
  // before the first pointer is taken: growing the vector later could move short strings and leave
  // the pointers dangling.
  std::vector<std::string> argvStrings{KitProgram("upgr62-pack").string()};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvStrings) argv.push_back(argument.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  int master = -1;
  // forkpty starts a child whose standard input, output and error are all a new pseudo-terminal,
  // so the packer believes it is run by a person at a terminal. The parent reads from the other
  // end.
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit leaves at once, so the child does not run the test
    // program's exit handlers or flush its copied buffers.
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    // When the child has ended and its side of the terminal is closed, Linux reports an error from
    // read and not an end of file. Both therefore count as the normal end of the output.
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  // Collects the ended child so that no zombie stays behind. Its status is dropped, because
  // callers judge by the text alone.
  waitpid(child, nullptr, 0);
  return seen;
}

// Three ways to run each command: on a terminal the bar must reach 100%, with -q it must be
// absent, and with output captured nothing at all may appear on standard error, so that logs and
// scripts stay free of progress lines.
TEST_F(BuiltInstallerTest, ProgressGoesToATerminalOnlyAndQuietSilencesIt) {
  for (const char* command : {"verify", "contents"}) {
    EXPECT_NE(RunOnTerminal({command, "upgr62.exe"}).find("verifying [########################] 100%"),
              std::string::npos)
        << command;
    EXPECT_EQ(RunOnTerminal({command, "-q", "upgr62.exe"}).find("verifying"), std::string::npos)
        << command;
    // The comparison goes through std::string because two char pointers would be compared by
    // address. Only verify takes --program.
    const ProcessResult toFiles = command == std::string("verify")
                                      ? Pack({command, "--program", "program", "upgr62.exe"})
                                      : Pack({command, "upgr62.exe"});
    EXPECT_EQ(toFiles.status, 0);
    EXPECT_EQ(toFiles.err, "") << command;
  }
  const std::string built = RunOnTerminal(
      {"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(), "--plus",
       "plus", "--output", "again.exe"});
  // The 2/2 counts the files of the plus tree that SetUp made, qel.exe and qel.mgm.
  EXPECT_NE(built.find("packing   [########################] 100% 2/2 files"), std::string::npos)
      << built;
  // The same build with its output captured. It also replaces the again.exe of the run before,
  // which must work without a word.
  const ProcessResult toFiles =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
            "--plus", "plus", "--output", "again.exe"});
  EXPECT_EQ(toFiles.status, 0);
  EXPECT_EQ(toFiles.err, "");
}

// --- The dry run ------------------------------------------------------------------

// The real installer of this build, run by "upgr62-pack try" on a
// pseudo-terminal. TMPDIR points into the test's scratch directory, so that
// a scratch directory left behind would be seen.
class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied at once, because the pointer from getenv may no longer be valid after
    // setenv. An unset variable is kept apart from an empty one, so that TearDown can restore
    // either.
    const char* old = std::getenv("TMPDIR");
    oldTmpdir_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    fs::create_directory("tmp");
    // An absolute path, since the dry run may start its child processes in another directory. The
    // tests check the same directory by its relative name "tmp" and expect it to be empty at the
    // end.
    setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (oldTmpdir_) {
      setenv("TMPDIR", oldTmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  void BuildDemo() {
    const ProcessResult built =
        Pack({"build", "--allow-placeholder", "--program", KitProgram("upgr62").string(), "--extractor",
              KitProgram("pkunzip.exe").string(), "--plus",
              (fs::path(QEL_SOURCE_DIR) / "demo" / "plus").string(), "--output", "upgr62.exe"});
    ASSERT_EQ(built.status, 0) << built.err;
  }
  ScratchDir scratch_;
  std::optional<std::string> oldTmpdir_;
};

TEST_F(DryRunTest, TheDemoEditionUpgradesAScratchInstallation) {
  BuildDemo();

  const ProcessResult tried = Pack({"try", "--timeout=60", "upgr62.exe"});

  EXPECT_EQ(tried.status, 0) << tried.out << tried.err;
  // The installer waits for a key at its last message, and the dry run has to press it. Seeing
  // this line shows that the upgrade got as far as that message.
  EXPECT_NE(tried.out.find("final message: pressed a key"), std::string::npos) << tried.out;
  EXPECT_NE(tried.out.find("6 plus files arrived whole"), std::string::npos) << tried.out;
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(DryRunTest, AnInstallerThatHangsIsEndedAtTheTimeout) {
  WriteHostFile("hanging", StandInInstallerProgram("#!/bin/sh\nsleep 60\nexit 0\n"));
  fs::permissions("hanging", fs::perms::owner_all);
  ASSERT_EQ(Pack({"build", "--allow-placeholder", "--program", "hanging", "--extractor", KitProgram("pkunzip.exe").string(),
                  "--plus", (fs::path(QEL_SOURCE_DIR) / "demo" / "plus").string(), "--output",
                  "upgr62.exe"})
                .status,
            0);

  const ProcessResult tried = Pack({"try", "--timeout=1", "upgr62.exe"});

  EXPECT_EQ(tried.status, 1);
  EXPECT_NE(tried.err.find("timed out after 1 s: the installer was stopped; give a longer --timeout"),
            std::string::npos)
      << tried.err;
  // What the stopped installer had not done yet is no news.
  EXPECT_EQ(tried.err.find("did not arrive"), std::string::npos) << tried.err;
  EXPECT_EQ(tried.err.find("Build the installer again"), std::string::npos) << tried.err;
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// A program in front of a genuine payload that writes where it must not:
// the sandbox keeps the host's files as they were and names every write.
TEST_F(DryRunTest, WritesOutsideTheScratchDirectoryAreNamedAndNeverReachTheHost) {
  // Both files lie in the test's own directory, which counts as the host's file system for the
  // installer under trial. The paths are absolute because they are written into the script, which
  // runs elsewhere. One file is overwritten and the other removed, so both kinds of change have to
  // be reported.
  const fs::path planted = scratch_.path() / "planted.txt";
  const fs::path doomed = scratch_.path() / "doomed.txt";
  WriteHostFile(planted, "the vendor's file\n");
  WriteHostFile(doomed, "another file\n");
  WriteHostFile("writer", StandInInstallerProgram("#!/bin/sh\necho changed > '" + planted.string() +
                                                  "'\nrm -f '" + doomed.string() + "'\nexit 0\n"));
  fs::permissions("writer", fs::perms::owner_all);
  ASSERT_EQ(Pack({"build", "--allow-placeholder", "--program", "writer", "--extractor", KitProgram("pkunzip.exe").string(),
                  "--plus", (fs::path(QEL_SOURCE_DIR) / "demo" / "plus").string(), "--output",
                  "upgr62.exe"})
                .status,
            0);

  const ProcessResult tried = Pack({"try", "--timeout=30", "upgr62.exe"});

  // The script itself ends with status 0, so the failure must come from the dry run's own
  // findings.
  EXPECT_EQ(tried.status, 1);
  EXPECT_NE(tried.out.find("sandbox: the host's file system read-only"), std::string::npos) << tried.out;
  EXPECT_NE(tried.err.find("the installer wrote " + planted.string() + " outside its scratch directory"),
            std::string::npos)
      << tried.err;
  EXPECT_NE(tried.err.find("the installer wrote " + doomed.string() + " (removed) outside"),
            std::string::npos)
      << tried.err;
  // The dry run saw the writes, yet the real files must be unchanged: the installer worked on a
  // substitute for the host's files.
  EXPECT_EQ(ReadHostFile(planted), "the vendor's file\n");
  EXPECT_EQ(ReadHostFile(doomed), "another file\n");
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(DryRunTest, WithoutASandboxTheDryRunIsRefusedUnlessNoSandboxIsGiven) {
  BuildDemo();
  const char* oldPath = std::getenv("PATH");
  // Kept as a string because the next setenv may invalidate the pointer.
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  // Naming a directory that does not exist hides every program looked up through PATH. Both runs
  // happen under this PATH, so they differ only in --no-sandbox.
  setenv("PATH", (scratch_.path() / "no-programs-here").c_str(), 1);  // no bwrap to find
  const ProcessResult refused = Pack({"try", "upgr62.exe"});
  const ProcessResult unconfined = Pack({"try", "--no-sandbox", "upgr62.exe"});
  setenv("PATH", savedPath.c_str(), 1);

  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("bubblewrap (bwrap) is not on PATH; install bubblewrap"), std::string::npos)
      << refused.err;
  // A refusal must show the way out. Running without protection is possible, but only when the
  // user asks for it in so many words.
  EXPECT_NE(refused.err.find("or give --no-sandbox"), std::string::npos) << refused.err;
  EXPECT_EQ(unconfined.status, 0) << unconfined.err;
  EXPECT_NE(unconfined.out.find("no sandbox: the installer ran as this user"), std::string::npos)
      << unconfined.out;
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// A Windows installer runs under Wine; without it the dry run says so and
// what to do, and leaves nothing behind.
TEST_F(DryRunTest, AWindowsInstallerWithoutWineIsRefusedNamingWine) {
  WriteHostFile("program", StandInWindowsProgram(ProgramKind::kWindowsInstaller));
  WriteHostFile("extractor", StandInWindowsProgram(ProgramKind::kWindowsExtractor));
  fs::create_directories("plus");
  WriteHostFile("plus/qel.mgm", "marker");
  ASSERT_EQ(Pack({"build", "-q", "--allow-placeholder", "--target", "windows", "--program", "program",
                  "--extractor", "extractor", "--plus", "plus", "--output", "upgr62.exe"})
                .status,
            0);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  setenv("PATH", (scratch_.path() / "no-programs-here").c_str(), 1);
  // PATH hides bwrap as well as wine. With --no-sandbox the missing sandbox is no reason to stop,
  // so the missing Wine has to be the one reported.
  const ProcessResult refused = Pack({"try", "--no-sandbox", "upgr62.exe"});
  setenv("PATH", savedPath.c_str(), 1);

  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("\"upgr62.exe\" is a Windows installer, which the dry run starts under Wine, and "
                             "wine is not on PATH; install Wine"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(DryRunTest, AReplacedExtractorFailsNamingWhatDidNotArrive) {
  BuildDemo();
  // The records' layout holds; only the extractor's bytes are not a program.
  std::string installer = ReadHostFile("upgr62.exe");
  // The extractor's data begin behind the program and the first record's header.
  const std::size_t data = fs::file_size(KitProgram("upgr62")) + 124;
  const std::size_t length = fs::file_size(KitProgram("pkunzip.exe"));
  // The script text is 17 bytes long, 10 for the first line and 7 for the second. Filling up with
  // '#' to the old length keeps the record's size and the offset of the record behind it.
  installer.replace(data, length, "#!/bin/sh\nexit 0\n" + std::string(length - 17, '#'));
  WriteHostFile("upgr62.exe", installer);

  const ProcessResult tried = Pack({"try", "--timeout", "60", "upgr62.exe"});

  EXPECT_EQ(tried.status, 1) << tried.out;
  // The report must give the whole picture: the verdict, what the installer showed, which files
  // are missing, the version file, and the last screen. A file in a subfolder is among them, so
  // more than the top level has to be checked.
  for (const char* said :
       {"did not upgrade as it must", "the installer showed its failure message",
        "the plus file qel.mgm did not arrive", "the plus file reports/dues.rpt did not arrive",
        "qel.vrs does not hold the plus version line", "the last screen it showed:",
        "An error occurred while performing the upgrade"}) {
    EXPECT_NE(tried.err.find(said), std::string::npos) << said << "\n" << tried.err;
  }
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// --- Refusals -------------------------------------------------------------------

class PackRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory("plus");
    WriteHostFile("plus/qel.mgm", "marker");
    WriteHostFile("program", StandInInstallerProgram());
  }
  ProcessResult Build() {
    return Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
                 "--plus", "plus", "--output", "upgr62.exe"});
  }
  ScratchDir scratch_;
};

TEST_F(PackRefusalTest, BuildRefusesAPlusTreeWithoutTheMarker) {
  fs::remove("plus/qel.mgm");
  // Another file is put in, so the tree is not empty and the complaint can only be about the
  // marker.
  WriteHostFile("plus/qel.exe", "program");

  const ProcessResult built = Build();

  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.err.find("holds no qel.mgm"), std::string::npos) << built.err;
  EXPECT_FALSE(fs::exists("upgr62.exe"));
}

TEST_F(PackRefusalTest, BuildLeavesAnEarlierInstallerAloneWhenItFails) {
  WriteHostFile("upgr62.exe", "an earlier installer");
  // A symbolic link in the tree is refused whatever it points to, which makes the build fail while
  // an older output lies in place.
  fs::create_symlink("/etc/passwd", "plus/link");

  const ProcessResult built = Build();

  EXPECT_EQ(built.status, 1);
  EXPECT_EQ(ReadHostFile("upgr62.exe"), "an earlier installer");
  // Neither a temporary file nor a checksum file may be left beside the old installer. A new
  // checksum file would no longer match it.
  EXPECT_EQ(ListTree("."), (std::vector<std::string>{"plus/", "plus/link", "plus/qel.mgm",
                                                     "program", "upgr62.exe"}));
}

// Inputs that are not this kit's installer and extractor with this build's
// keys: build refuses each before it writes anything.
struct BadInputs {
  const char* label;
  void (*make)();  // writes "program" and "extractor"
  const char* message;
};

class PackBadInputsTest : public PackRefusalTest, public ::testing::WithParamInterface<BadInputs> {};

// Both inputs come from the row's function, so this test does not use Build, which would supply
// the genuine extractor.
TEST_P(PackBadInputsTest, BuildRefusesAndWritesNothing) {
  GetParam().make();

  const ProcessResult built =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", "extractor", "--plus", "plus",
            "--output", "upgr62.exe"});

  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.err.find(GetParam().message), std::string::npos) << built.err;
  EXPECT_FALSE(fs::exists("upgr62.exe"));
}

void CopyKitProgram(const char* name, const char* to) {
  // copy_file without options fails if the target exists, and SetUp has already written "program".
  // Removing a file that is not there is no error, so this serves "extractor" as well.
  fs::remove(to);
  fs::copy_file(KitProgram(name), to);
}

// In the rows about the extractor the program is genuine, and in those about the program alone the
// extractor is, so the message expected is the only one that can apply. The swapped pair gets a
// message of its own that names the likely slip.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PackBadInputsTest,
    ::testing::Values(
        BadInputs{"Swapped",
                  [] {
                    CopyKitProgram("pkunzip.exe", "program");
                    CopyKitProgram("upgr62", "extractor");
                  },
                  "the program \"program\" is the extractor pkunzip.exe, not the installer "
                  "program upgr62; check whether --program and --extractor were swapped"},
        BadInputs{"TextAsProgram",
                  [] {
                    WriteHostFile("program", "#!/bin/sh\necho an installer\n");
                    CopyKitProgram("pkunzip.exe", "extractor");
                  },
                  "the program \"program\" is not the installer program upgr62 of this kit (it "
                  "carries no identity mark)"},
        BadInputs{"OtherExtractor",
                  [] {
                    CopyKitProgram("upgr62", "program");
                    // The literal is split because a hexadecimal escape takes in every hexadecimal
                    // digit that follows, and the E of ELF is one.
                    WriteHostFile("extractor", "\x7f" "ELF some other unzip");
                  },
                  "the extractor \"extractor\" is not the extractor pkunzip.exe of this kit"},
        BadInputs{"InstallerAsBoth",
                  [] {
                    CopyKitProgram("upgr62", "program");
                    CopyKitProgram("upgr62", "extractor");
                  },
                  "the extractor \"extractor\" is the installer program upgr62, not the "
                  "extractor pkunzip.exe"},
        BadInputs{"ProgramWithOtherKeys",
                  [] {
                    WriteHostFile("program",
                                  StandInInstallerProgram("stand-in\n", "another-subtraction-key",
                                                          "and another exclusive-or key"));
                    CopyKitProgram("pkunzip.exe", "extractor");
                  },
                  "the program \"program\" deciphers with other keys"}),
    [](const auto& param) { return std::string(param.param.label); });

// One way to spoil the tree that SetUp made, with the part of the message that both commands must
// show.
struct BadTree {
  const char* label;
  void (*spoil)();
  const char* message;
};

class PackBadTreeTest : public PackRefusalTest, public ::testing::WithParamInterface<BadTree> {};

// cab and build have to apply the same rules to a tree. If they drifted apart, a container made by
// hand with cab could hold names that build would refuse.
TEST_P(PackBadTreeTest, CabAndBuildRefuseWithAMessageAndWriteNothing) {
  GetParam().spoil();

  const ProcessResult made = Pack({"cab", "plus", "out.cab"});
  const ProcessResult built = Build();

  EXPECT_EQ(made.status, 1);
  EXPECT_NE(made.err.find(GetParam().message), std::string::npos) << made.err;
  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.err.find(GetParam().message), std::string::npos) << built.err;
  EXPECT_FALSE(fs::exists("out.cab"));
  EXPECT_FALSE(fs::exists("upgr62.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PackBadTreeTest,
    ::testing::Values(BadTree{"SymbolicLink", [] { fs::create_symlink("qel.mgm", "plus/alias"); },
                              "is a symbolic link"},
                      BadTree{"Fifo", [] { mkfifo("plus/pipe", 0644); }, "is not a regular file"},
                      BadTree{"NameTooLong",
                              [] {
                                // The path inside the tree is 60 + 1 + 60 = 121 characters, one
                                // more than the name field holds. Each part alone is short enough
                                // for the host's file system.
                                fs::create_directories("plus/" + std::string(60, 'd'));
                                WriteHostFile(
                                    "plus/" + std::string(60, 'd') + "/" + std::string(60, 'f'),
                                    "x");
                              },
                              "more than the 120 a name field holds"},
                      BadTree{"BackslashInName", [] { WriteHostFile("plus/a\\b", "x"); },
                              "has a `\\` in its name"},
                      BadTree{"NoDirectory", [] { fs::remove_all("plus"); }, "the directory \"plus\" does not exist"},
                      BadTree{"NotInCodePage437",
                              [] { WriteHostFile("plus/\u65e5\u672c.txt", "x"); },
                              "plus/\u65e5\u672c.txt\" has a character that code page 437 lacks"},
                      BadTree{"FilesEqualButForCase",
                              [] {
                                // The host keeps these as two files, but under DOS the second
                                // would overwrite the first. Such a row needs a host file system
                                // that tells upper case from lower.
                                WriteHostFile("plus/README.TXT", "x");
                                WriteHostFile("plus/readme.txt", "y");
                              },
                              "\"plus/README.TXT\" and \"plus/readme.txt\" are one name to DOS"},
                      BadTree{"FoldersEqualButForCase",
                              [] {
                                // The files inside have different names, so the clash lies in the
                                // folders only and has to be looked for at each level of the path.
                                fs::create_directories("plus/Docs");
                                fs::create_directories("plus/docs");
                                WriteHostFile("plus/Docs/a.txt", "x");
                                WriteHostFile("plus/docs/b.txt", "y");
                              },
                              "\"plus/Docs\" and \"plus/docs\" are one name to DOS"},
                      BadTree{"EqualUnderCodePage437Folding",
                              [] {
                                fs::create_directories("plus/sub");
                                WriteHostFile("plus/sub/\u00c4.txt", "x");
                                WriteHostFile("plus/sub/\u00e4.txt", "y");
                              },
                              "\"plus/sub/\u00e4.txt\" and \"plus/sub/\u00c4.txt\" are one name to DOS"},
                      BadTree{"NullDevice", [] { WriteHostFile("plus/nul.txt", "x"); },
                              "\"plus/nul.txt\" has the name of the DOS device NUL"},
                      BadTree{"DeviceDeeper",
                              [] {
                                // The rule for device names covers folders too, in any depth and
                                // in any mixture of case; the message gives the device in
                                // capitals.
                                fs::create_directories("plus/ports/Com7");
                                WriteHostFile("plus/ports/Com7/setup.ini", "x");
                              },
                              "\"plus/ports/Com7\" has the name of the DOS device COM7"},
                      BadTree{"InstallerFileAtTheTop",
                              [] { WriteHostFile("plus/QEL62PLS.COD", "x"); },
                              "\"plus/QEL62PLS.COD\" is named like the installer's own file "
                              "qel62pls.cod"},
                      BadTree{"InstallerFolderAtTheTop",
                              [] {
                                // A folder with the name of one of the installer's working files
                                // would be in its way just as a file would, though the case here
                                // already matches exactly.
                                fs::create_directories("plus/qel62pls.cab");
                                WriteHostFile("plus/qel62pls.cab/x.dat", "x");
                              },
                              "\"plus/qel62pls.cab\" is named like the installer's own file "
                              "qel62pls.cab"},
                      BadTree{"TrailingDot",
                              [] {
                                // DOS does not keep a dot at the end of a name, so the folder
                                // could not come back under the name it was packed with.
                                fs::create_directories("plus/notes.");
                                WriteHostFile("plus/notes./a.txt", "x");
                              },
                              "\"plus/notes.\" ends with a dot or a blank"}),
    [](const auto& param) { return std::string(param.param.label); });

// The order shows in the bytes: Z is 0x5A and comes before the s of sub, 0x73. By the same rule
// qel.mgm would stand between the two, yet it comes last. The host's slash has become a backslash
// in the record's name.
TEST_F(PackRefusalTest, CabNamesRecordsByTheirDosPathInByteOrderWithTheMarkerLast) {
  fs::create_directories("plus/sub");
  WriteHostFile("plus/sub/b.dat", "b");
  WriteHostFile("plus/Z.TXT", "z");

  ASSERT_EQ(Pack({"cab", "plus", "out.cab"}).status, 0);

  const std::string expected =
      BuildRecord("Z.TXT", "z") + BuildRecord("sub\\b.dat", "b") + BuildRecord("qel.mgm", "marker");
  EXPECT_EQ(ReadHostFile("out.cab"), expected);
}

TEST_F(PackRefusalTest, EncodeAndDecodeAreInverseAndMatchTheInstaller) {
  // With cipher blocks of 667 bytes, 2000 is 667 + 667 + 666, so a short last block is covered.
  const std::string original = Bytes(2000, 7);  // three blocks, the last one short
  WriteHostFile("plain.bin", original);

  ASSERT_EQ(Pack({"encode", "plain.bin", "coded.bin"}).status, 0);
  // Without --raw, decode insists on a ZIP archive as the result, which these bytes are not.
  ASSERT_EQ(Pack({"decode", "--raw", "coded.bin", "back.bin"}).status, 0);

  EXPECT_NE(ReadHostFile("coded.bin"), original);
  EXPECT_EQ(ReadHostFile("coded.bin").size(), original.size());
  EXPECT_EQ(ReadHostFile("back.bin"), original);
  // The packer's own decoder could share a mistake with its encoder. Decoding with the installer's
  // reader proves that the two programs agree on the cipher.
  ScriptedFrontEnd frontEnd;
  MachineScope scope(frontEnd);
  DecodeStepUpFile("coded.bin", "installer.bin");
  EXPECT_EQ(ReadHostFile("installer.bin"), original);
}

// Without --program and --extractor the packer takes the kit's own programs;
// a packer whose kit lacks them says where it looked and which option helps.
TEST_F(PackRefusalTest, BuildWithoutProgramAndExtractorTakesTheKitsOwn) {
  ASSERT_EQ(Pack({"build", "--allow-placeholder", "--plus", "plus", "--output", "upgr62.exe"}).status, 0);
  const std::string built = ReadHostFile("upgr62.exe");
  const std::string program = ReadHostFile(KitProgram("upgr62"));
  // The program copy is upgr62 byte for byte but for its release block.
  // The block is its magic and layout version 1; the magic alone also stands in the code.
  const std::size_t block = program.find(std::string(kReleaseBlockMagic) + std::string("\x01\0\0\0", 4));
  ASSERT_NE(block, std::string::npos);
  // The packer fills in the block when it builds, so those bytes may differ. What stands before
  // and behind it is compared at the same offsets, which also shows that nothing was inserted.
  const std::size_t afterBlock = block + kReleaseBlockBytes;
  EXPECT_EQ(built.compare(0, block, program, 0, block), 0) << "the installer does not start with upgr62";
  EXPECT_EQ(built.compare(afterBlock, program.size() - afterBlock, program, afterBlock), 0)
      << "the installer's program differs from upgr62 behind the release block";
  EXPECT_EQ(Pack({"verify", "upgr62.exe"}).status, 0);
  EXPECT_NE(built.find(ReadHostFile(KitProgram("pkunzip.exe"))), std::string::npos);

  // A copy of the packer in a directory by itself has no kit around it. It must look beside
  // itself, say the full path it tried, and name the option that helps.
  fs::create_directories("lonely/bin");
  fs::copy_file(KitProgram("upgr62-pack"), "lonely/bin/upgr62-pack");
  const ProcessResult alone =
      RunProcess("lonely/bin/upgr62-pack", {"build", "--allow-placeholder", "--plus", "plus", "--output", "x.exe"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("no upgr62 was named and the kit holds none"), std::string::npos) << alone.err;
  EXPECT_NE(alone.err.find("/lonely/bin/upgr62)"), std::string::npos) << alone.err;
  EXPECT_NE(alone.err.find("--program"), std::string::npos) << alone.err;
  EXPECT_FALSE(fs::exists("x.exe"));

  // With a program under the expected name in place, the first search succeeds and the missing
  // extractor is the next thing to be reported.
  fs::copy_file("program", "lonely/bin/upgr62");
  const ProcessResult noExtractor =
      RunProcess("lonely/bin/upgr62-pack", {"build", "--allow-placeholder", "--plus", "plus", "--output", "x.exe"});
  EXPECT_EQ(noExtractor.status, 1);
  EXPECT_NE(noExtractor.err.find("no pkunzip.exe was named"), std::string::npos) << noExtractor.err;
  EXPECT_NE(noExtractor.err.find("--extractor"), std::string::npos) << noExtractor.err;
}

TEST_F(PackRefusalTest, VersionFileHoldsTheDefaultLineAndCrLf) {
  ASSERT_EQ(Pack({"version-file", "qel.vrs"}).status, 0);
  // The line ends in CR and LF, as DOS programs expect, even though the packer runs on the host.
  EXPECT_EQ(ReadHostFile("qel.vrs"), std::string(settings::kDefaultVersionLine) + "\r\n");
}

// --- The command line -------------------------------------------------------------

// Outputs that are not regular files are refused before any work and left
// as they were; a device node is tried in tests/scripts/kit_output_device.sh.
struct SpecialOutput {
  const char* label;
  void (*make)();  // makes "target"
  const char* kind;
};

class PackSpecialOutputTest : public PackRefusalTest,
                              public ::testing::WithParamInterface<SpecialOutput> {};

// Five commands write a file, and each must refuse the same target in the same words. Their inputs
// are all usable, so the target is the only reason to fail. The FIFO has no reader, and opening it
// for writing would block, so the kind has to be found out without opening it.
TEST_P(PackSpecialOutputTest, EveryWritingCommandLeavesItAlone) {
  GetParam().make();
  WriteHostFile("plain.bin", Bytes(700, 3));
  const std::vector<std::vector<std::string>> commands = {
      {"version-file", "target"},
      {"cab", "plus", "target"},
      {"encode", "plain.bin", "target"},
      {"decode", "--raw", "plain.bin", "target"},
      {"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
       "--plus", "plus", "--output", "target"},
  };
  // Taken after the target and plain.bin are made, so the comparison at the end shows only what
  // the commands did. It would reveal leftover temporary files as well as a replaced target.
  const std::vector<std::string> before = ListTree(".");
  for (const std::vector<std::string>& command : commands) {
    const ProcessResult run = Pack(command);
    EXPECT_EQ(run.status, 1) << command[0];
    EXPECT_NE(run.err.find(std::string("the output \"target\" is ") + GetParam().kind +
                           ", which the packer does not replace; it was left untouched"),
              std::string::npos)
        << command[0] << ": " << run.err;
  }
  EXPECT_EQ(ListTree("."), before);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PackSpecialOutputTest,
    ::testing::Values(SpecialOutput{"Directory",
                                    [] {
                                      fs::create_directory("target");
                                      WriteHostFile("target/kept", "x");
                                    },
                                    "a directory"},
                      SpecialOutput{"Fifo", [] { ASSERT_EQ(mkfifo("target", 0644), 0); }, "a FIFO"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(PackRefusalTest, DecodeRefusesWhatDoesNotDecodeIntoAZipArchiveUnlessRaw) {
  // The archive signature followed by plain text is enough for decode, which looks at the
  // beginning of the result. Verify asks for a sound archive and would refuse this.
  WriteHostFile("plain.zip", "PK\x03\x04 a ZIP archive, not enciphered");
  ASSERT_EQ(Pack({"encode", "plain.zip", "good.cod"}).status, 0);

  // Deciphering a file that was not enciphered scrambles the signature, and that is how decode
  // notices the wrong input or wrong keys.
  const ProcessResult notStepUp = Pack({"decode", "plain.zip", "out.bin"});
  EXPECT_EQ(notStepUp.status, 1);
  EXPECT_NE(notStepUp.err.find("does not decode into a ZIP archive with this packer's keys"),
            std::string::npos)
      << notStepUp.err;
  EXPECT_FALSE(fs::exists("out.bin"));

  EXPECT_EQ(Pack({"decode", "good.cod", "good.zip"}).status, 0);
  EXPECT_EQ(ReadHostFile("good.zip"), ReadHostFile("plain.zip"));
  // With --raw the same input is taken without a check. The result is scrambled, so only its
  // length can be compared.
  EXPECT_EQ(Pack({"decode", "--raw", "plain.zip", "raw.bin"}).status, 0);
  EXPECT_EQ(ReadHostFile("raw.bin").size(), ReadHostFile("plain.zip").size());
}

// One command line with the exit status and a part of the message it must give. The rows can name
// "program" and the folder "plus", which the fixture has made.
struct Invocation {
  const char* label;
  std::vector<std::string> arguments;
  int status;
  const char* message;  // on standard error, or on standard output for help
};

class PackInvocationTest : public PackRefusalTest,
                           public ::testing::WithParamInterface<Invocation> {};

TEST_P(PackInvocationTest, AnswersAsDocumented) {
  const ProcessResult run = Pack(GetParam().arguments);
  EXPECT_EQ(run.status, GetParam().status);
  // Help and version are what the user asked for and belong on standard output, where they can be
  // piped. Any complaint goes to standard error.
  const std::string& said = GetParam().status == 0 ? run.out : run.err;
  EXPECT_NE(said.find(GetParam().message), std::string::npos) << run.out << run.err;
}

// Status 2 means that the command line itself is wrong, status 1 that it was understood but the
// work could not be done. RepeatedOption counts "--plus plus" and "--plus=plus" as the same
// option. OptionsWithEquals shows that the form with "=" is understood, because it gets as far as
// looking for the missing program.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, PackInvocationTest,
    ::testing::Values(
        Invocation{"Help", {"--help"}, 0, "Usage: upgr62-pack COMMAND"},
        Invocation{"BuildHelp", {"build", "--help"}, 0,
                   "Usage: upgr62-pack build [-q] [--strict] [--target linux|windows] [--program"},
        Invocation{"BuildOtherTarget", {"build", "--target", "dos", "--plus", "plus", "--output", "out.exe"}, 2,
                   "--target takes linux or windows, not \"dos\""},
        Invocation{"CabHelp", {"cab", "--help"}, 0, "Usage: upgr62-pack cab DIR OUT"},
        Invocation{"EncodeHelp", {"encode", "--help"}, 0, "Usage: upgr62-pack encode IN OUT"},
        Invocation{"DecodeHelp", {"decode", "--help"}, 0, "Usage: upgr62-pack decode [--raw] IN OUT"},
        Invocation{"ListHelp", {"list", "--help"}, 0, "Usage: upgr62-pack list"},
        Invocation{"VerifyHelp", {"verify", "--help"}, 0, "Usage: upgr62-pack verify [-q] [--program PROGRAM] FILE"},
        Invocation{"VersionFileHelp",
                   {"version-file", "--help"},
                   0,
                   "Usage: upgr62-pack version-file OUT"},
        Invocation{"NoCommand", {}, 2, "no command named"},
        Invocation{"UnknownCommand", {"pack"}, 2, "unknown command \"pack\""},
        Invocation{"MissingArgument", {"cab", "plus"}, 2, "expected 2 arguments, got 1"},
        Invocation{"BuildWithoutOutput",
                   {"build", "--allow-placeholder", "--program", "program", "--extractor", "program", "--plus", "plus"},
                   2,
                   "--output OUT is needed; usage"},
        Invocation{"BuildWithoutPlus", {"build", "--output", "x"}, 2, "--plus DIR is needed; usage"},
        Invocation{"BuildWithNeither", {"build", "-q"}, 2, "--plus and --output are both needed"},

        Invocation{"MissingProgram",
                   {"build", "--allow-placeholder", "--program", "nothing", "--extractor", "program", "--plus", "plus",
                    "--output", "x"},
                   1,
                   "the program \"nothing\" does not exist"},
        Invocation{"ListMissingFile", {"list", "nothing"}, 1, "\"nothing\" does not exist"},
        Invocation{"Version", {"--version"}, 0, "upgr62-pack 1.0 (payload format 1, key fingerprint"},
        Invocation{"ContentsHelp", {"contents", "--help"}, 0, "Usage: upgr62-pack contents [-q] FILE"},
        Invocation{"TryHelp", {"try", "--help"}, 0, "Usage: upgr62-pack try [--timeout SECONDS]"},
        Invocation{"RepeatedOption",
                   {"build", "--allow-placeholder", "--plus", "plus", "--plus=plus", "--program", "program"},
                   2,
                   "--plus is given twice; give it once"},
        Invocation{"UnknownOptionWithValue",
                   {"build", "--allow-placeholder", "--plsu=plus"},
                   2,
                   "unknown option \"--plsu\""},
        Invocation{"UnknownShortOption", {"verify", "-x", "upgr62.exe"}, 2, "unknown option \"-x\""},
        Invocation{"FlagWithValue",
                   {"decode", "--raw=yes", "in", "out"},
                   2,
                   "--raw takes no value"},
        Invocation{"ValueMissing", {"build", "--allow-placeholder", "--output"}, 2, "--output needs a value"},
        Invocation{"ListBothKinds",
                   {"list", "--payload", "--container", "x"},
                   2,
                   "--payload and --container exclude each other"},
        Invocation{"TryBadTimeout",
                   {"try", "--timeout=soon", "x"},
                   2,
                   "--timeout takes whole seconds from 1 to 86400, not \"soon\""},
        Invocation{"OptionsWithEquals",
                   {"build", "--allow-placeholder", "--program=nothing", "--extractor=program", "--plus=plus",
                    "--output=x"},
                   1,
                   "the program \"nothing\" does not exist"},
        Invocation{"DashAsOutput",
                   {"version-file", "-"},
                   2,
                   "\"-\" does not mean standard output here"},
        Invocation{
            "VerifyContainer", {"verify", "plus/qel.mgm"}, 1, "the payload breaks at offset"},
        Invocation{"EncodeMissingInput",
                   {"encode", "nothing", "out"},
                   1,
                   "the input \"nothing\" does not exist"}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace qel::test
