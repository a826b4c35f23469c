// upgr62-pack verify: what was built proves sound; what was spoilt (keys,
// damage, identity marks, names the installer cannot keep, cuts, a checksum
// file that does not hold or is no checksum file, a program or an extractor
// that is not the kit's, an empty release block) is refused, and the proof
// says how the extractor will read the archive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/pack/commands/pack_fixture.h"
#include "core/installer_checksum.h"
#include "core/release_block.h"
#include "pack/proof/installer_release.h"
#include "pack/writer/record_writer.h"
#include "pack/writer/step_up_encoder.h"
#include "support/case_names.h"
#include "support/zip_builder.h"
#include "zip_segments/central_directory.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

TEST_F(BuiltInstallerTest, VerifyPassesOnWhatWasBuilt) {
  const ProcessResult verified = Pack({"verify", "--program", "program", "upgr62.exe"});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_NE(verified.out.find("qel.mgm"), std::string::npos);
}

// --json: the proof as one object; nothing on standard output when it fails.
TEST_F(BuiltInstallerTest, VerifyJsonPrintsTheProofAsOneObject) {
  const ProcessResult verified = Pack({"verify", "--json", "--program", "program", "upgr62.exe"});
  ASSERT_EQ(verified.status, 0) << verified.err;
  const std::string sha256 = ReadHostFile("upgr62.exe.sha256").substr(0, 64);
  for (const std::string& field :
       {std::string("{\"file\":\"upgr62.exe\",\"sound\":true,\"system\":\"linux\",\"program\":\"program\","),
        std::string(",\"plus_files\":2,\"plus_bytes\":70006,\"sha256\":\"") + sha256 + "\",\"sha256_file\":true,",
        std::string(",\"proof\":[\"payload at offset ")}) {
    EXPECT_NE(verified.out.find(field), std::string::npos) << field << "\n" << verified.out;
  }
  EXPECT_TRUE(verified.out.ends_with("\"]}\n")) << verified.out;

  WriteHostFile("notes.txt", "a text of more than a few bytes, which no record layout explains");
  std::string damaged = installer_;
  damaged[StepUpOffset() + 124 + 40] ^= 1;
  WriteHostFile("damaged.exe", damaged);
  for (const auto& [file, said] : {std::pair{"notes.txt", "\"notes.txt\" carries no installer's identity mark: it "
                                                          "is not an installer of this kit"},
                                   {"damaged.exe", "holds no entry qel62pls.cab"}}) {
    const ProcessResult refused = Pack({"verify", "--json", "--program", "program", file});
    EXPECT_EQ(refused.status, 1) << file;
    EXPECT_EQ(refused.out, "") << file;
    EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
  }
  // Without --json too, a file that is no installer is named as such first.
  const ProcessResult text = Pack({"verify", "notes.txt"});
  EXPECT_TRUE(text.err.starts_with("upgr62-pack verify: \"notes.txt\" carries no installer's identity mark"))
      << text.err;
}

TEST_F(BuiltInstallerTest, VerifyRefusesAStepUpFileEncipheredWithOtherKeys) {
  std::string spoilt = installer_;
  auto* data = reinterpret_cast<std::uint8_t*>(spoilt.data()) + StepUpOffset() + 124;
  const std::span<std::uint8_t> stepUp(data, StepUpSize());
  pack::DecipherStepUp(stepUp);
  pack::EncipherStepUp(stepUp,
                       pack::StepUpKeys{"another-subtraction-key", "and another exclusive-or key"});
  WriteHostFile("other-keys.exe", spoilt);

  const ProcessResult verified = Pack({"verify", "other-keys.exe"});

  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.err.find("does not decode into a sound ZIP archive with this build's keys"),
            std::string::npos)
      << verified.err;
}

TEST_F(BuiltInstallerTest, VerifyRefusesADamagedStepUpFile) {
  std::string spoilt = installer_;
  spoilt[StepUpOffset() + 124 + StepUpSize() / 2] ^= 0x10;
  WriteHostFile("damaged.exe", spoilt);

  const ProcessResult verified = Pack({"verify", "damaged.exe"});

  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.err.find("qel62pls.cod does not decode into a sound ZIP archive"),
            std::string::npos)
      << verified.err;
}

// Spoilt installers that only the identity marks tell apart from sound ones.
struct SpoiltIdentity {
  const char* label;
  void (*spoil)(std::string& installer, std::size_t programSize);
  const char* message;
};

class SpoiltIdentityTest : public BuiltInstallerTest,
                           public ::testing::WithParamInterface<SpoiltIdentity> {};

TEST_P(SpoiltIdentityTest, VerifyRefusesIt) {
  std::string spoilt = installer_;
  GetParam().spoil(spoilt, ProgramSize());
  WriteHostFile("spoilt.exe", spoilt);

  const ProcessResult verified = Pack({"verify", "spoilt.exe"});

  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.err.find(GetParam().message), std::string::npos) << verified.err;
  EXPECT_EQ(verified.out.find("sound"), std::string::npos) << verified.out;
}

INSTANTIATE_TEST_SUITE_P(
    Marks, SpoiltIdentityTest,
    ::testing::Values(
        SpoiltIdentity{"ProgramWithOtherKeys",
                       [](std::string& installer, std::size_t programSize) {
                         const std::string other = StandInInstallerProgram(
                             "stand-in program " + Bytes(3000, 4), "another-subtraction-key",
                             "and another exclusive-or key");
                         ASSERT_EQ(other.size(), programSize);
                         installer.replace(0, programSize, other);
                       },
                       "the installer's program deciphers with other keys"},
        SpoiltIdentity{"ProgramWithoutMark",
                       [](std::string& installer, std::size_t programSize) {
                         installer.replace(0, programSize, std::string(programSize, 'P'));
                       },
                       "carries no installer's identity mark: it is not an installer of this kit"},
        SpoiltIdentity{"ExtractorReplaced",
                       [](std::string& installer, std::size_t programSize) {
                         const std::size_t data = programSize + 124;
                         const std::size_t length = fs::file_size(KitProgram("pkunzip.exe"));
                         installer.replace(data, length, std::string(length, 'X'));
                       },
                       "its record pkunzip.exe is not the extractor pkunzip.exe of this kit"}),
    [](const auto& param) { return std::string(param.param.label); });

// An installer put together by hand, as another tool might, its release
// block filled as build fills it: a container whose names the installer
// cannot keep.
struct HandMadeContainer {
  const char* label;
  std::vector<std::pair<std::string, std::string>> records;  // name, data
  const char* message;  // empty: the container is sound
};

class VerifyNameRulesTest : public ::testing::TestWithParam<HandMadeContainer> {
 protected:
  ScratchDir scratch_;
};

TEST_P(VerifyNameRulesTest, VerifyJudgesTheContainersNames) {
  std::string cab;
  for (const auto& [name, data] : GetParam().records) cab += BuildRecord(name, data);
  std::string zip = BuildRawZip({RawZipEntry{"qel62pls.cab", cab}});
  pack::EncipherStepUp(std::span(reinterpret_cast<std::uint8_t*>(zip.data()), zip.size()));
  const std::string program = StandInInstallerProgram();
  std::string installer = program + BuildRecord("pkunzip.exe", ReadHostFile(KitProgram("pkunzip.exe"))) +
                                BuildRecord("qel62pls.cod", zip);
  const auto trailer = PayloadTrailerBytes(static_cast<std::uint32_t>(program.size()));
  installer += std::string(trailer.begin(), trailer.end());
  WriteHostFile("upgr62.exe", installer);
  WriteHostFile("program", program);
  FillReleaseBlockAsBuildDoes("upgr62.exe");

  const ProcessResult verified = Pack({"verify", "--program", "program", "upgr62.exe"});

  if (*GetParam().message == '\0') {
    EXPECT_EQ(verified.status, 0) << verified.err;  // the hand-made installer itself is sound
  } else {
    EXPECT_EQ(verified.status, 1);
    EXPECT_NE(verified.err.find(GetParam().message), std::string::npos) << verified.err;
  }
}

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

struct Truncation {
  const char* label;
  std::size_t bytesCut;
};

class TruncatedInstallerTest : public BuiltInstallerTest,
                               public ::testing::WithParamInterface<Truncation> {};

TEST_P(TruncatedInstallerTest, ListAndVerifyNameTheBreak) {
  WriteHostFile("cut.exe", installer_.substr(0, installer_.size() - GetParam().bytesCut));

  const ProcessResult verified = Pack({"verify", "cut.exe"});
  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.err.find("breaks at offset"), std::string::npos) << verified.err;

  const ProcessResult listed = Pack({"list", "--payload", "cut.exe"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.err.find("breaks at offset"), std::string::npos) << listed.err;
}

INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedInstallerTest,
                         ::testing::Values(Truncation{"TrailerHalf", 4},
                                           Truncation{"TrailerWhole", 8},
                                           Truncation{"IntoTheStepUpFile", 100}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(BuiltInstallerTest, VerifyChecksTheChecksumFileBesideTheInstaller) {
  const ProcessResult verified = Pack({"verify", "--program", "program", "upgr62.exe"});
  ASSERT_EQ(verified.status, 0) << verified.err;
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
  const Spoilt spoilt[] = {
      {"another digest", std::string(64, '0') + "  upgr62.exe\n", "but \"upgr62.exe.sha256\" says 0000"},
      {"another file's", sums.substr(0, 64) + "  other.exe\n", "is the checksum of \"other.exe\""},
      {"no checksum line", "upgr62.exe\n", "\"upgr62.exe.sha256\" holds no checksum line (64 hexadecimal digits"},
      // A name that only looks like the installer's is shown byte by byte.
      {"a look-alike name", sums.substr(0, 64) + "  upgr62.\u0435xe\n",
       "is the checksum of \"upgr62.\\xD0\\xB5xe\", not of \"upgr62.exe\""},
      {"a name that clears the screen", sums.substr(0, 64) + "  upgr62.exe\x1b[2J\n",
       "is the checksum of \"upgr62.exe\\x1B[2J\""},
  };
  for (const Spoilt& s : spoilt) {
    WriteHostFile("upgr62.exe.sha256", s.checksums);
    const ProcessResult refused = Pack({"verify", "--program", "program", "upgr62.exe"});
    EXPECT_EQ(refused.status, 1) << s.label;
    EXPECT_NE(refused.err.find(s.message), std::string::npos) << s.label << ": " << refused.err;
  }
  // Line ends of another system are taken, as sha256sum -c takes them.
  WriteHostFile("upgr62.exe.sha256", sums.substr(0, sums.size() - 1) + "\r\n");
  EXPECT_EQ(Pack({"verify", "--program", "program", "upgr62.exe"}).status, 0);
  fs::remove("upgr62.exe.sha256");
  EXPECT_EQ(Pack({"verify", "--program", "program", "upgr62.exe"}).status, 0);
}

// What lies beside the installer under the checksum file's name is read
// only when it is a regular file of a few bytes: a FIFO would hang verify, a
// link to /dev/zero or a huge file take the machine's memory.
TEST_F(BuiltInstallerTest, VerifyReadsTheChecksumFileOnlyWhenItIsARegularFileOfAFewBytes) {
  fs::rename("upgr62.exe.sha256", "good.sha256");
  struct Beside {
    const char* label;
    void (*make)();
    const char* message;  // nothing: verify finds the installer sound
  };
  const Beside cases[] = {
      {"a FIFO", [] { ASSERT_EQ(mkfifo("upgr62.exe.sha256", 0644), 0); },
       "\"upgr62.exe.sha256\" is a FIFO, not a regular file, so it was not read; remove it, and write it again"},
      {"a link to /dev/zero", [] { fs::create_symlink("/dev/zero", "upgr62.exe.sha256"); },
       "\"upgr62.exe.sha256\" is a character device, not a regular file"},
      {"a directory", [] { fs::create_directory("upgr62.exe.sha256"); }, "is a directory, not a regular file"},
      {"a file of 20 GB", [] {
         WriteHostFile("upgr62.exe.sha256", "");
         fs::resize_file("upgr62.exe.sha256", std::uintmax_t{20} << 30);
       },
       "is 21474836480 bytes long, more than the 4 KiB a checksum file of one installer holds"},
      {"a link to nothing", [] { fs::create_symlink("gone.sha256", "upgr62.exe.sha256"); },
       "is a symbolic link to nothing that can be read"},
      {"a link to a checksum file", [] { fs::create_symlink("good.sha256", "upgr62.exe.sha256"); }, nullptr},
  };
  for (const Beside& c : cases) {
    c.make();
    const ProcessResult verified = PackBounded({"verify", "--program", "program", "upgr62.exe"});
    if (c.message == nullptr) {
      EXPECT_EQ(verified.status, 0) << c.label << ": " << verified.err;
      EXPECT_NE(verified.out.find("as upgr62.exe.sha256 says"), std::string::npos) << c.label << ": " << verified.out;
    } else {
      EXPECT_EQ(verified.status, 1) << c.label << ": " << verified.err;
      EXPECT_NE(verified.err.find(c.message), std::string::npos) << c.label << ": " << verified.err;
    }
    fs::remove_all("upgr62.exe.sha256");
  }
}

// Bytes of the installer file changed in place.
void Spoil(const std::string& file, std::size_t at, const std::string& bytes) {
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(at));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An installer whose release block was blanked checks nothing before it
// writes, so a damaged extractor behind it would be installed under the
// success message: verify refuses the empty block, and compares the record
// pkunzip.exe with the kit's extractor byte for byte even where the
// installer's checksum was made to hold again.
TEST_F(BuiltInstallerTest, VerifyRefusesAnEmptyReleaseBlockAndAnExtractorThatIsNotTheKits) {
  const std::optional<std::uint64_t> block = pack::FindReleaseBlockInFile("upgr62.exe", ProgramSize());
  ASSERT_TRUE(block.has_value());
  const ReleaseBlockBytes empty = EmptyReleaseBlock();
  const std::string blank(empty.begin(), empty.end());
  // A byte of the extractor's program headers, far from its identity mark.
  const std::size_t extractorByte = ProgramSize() + 124 + 200;
  const std::string flipped(1, static_cast<char>(installer_[extractorByte] ^ 0x20));
  struct Spoilt {
    const char* label;
    bool blankBlock;
    bool damageExtractor;
    bool sumAgain;  // the release block filled again, with a checksum that holds
    const char* message;
  };
  const Spoilt cases[] = {
      {"block blanked, extractor damaged", true, true, false,
       "\"spoilt.exe\" was not built by this kit's packer: the release block of its program is empty, so the "
       "installer would check nothing (neither its checksum nor its records) before it writes; build it again "
       "with this kit's \"upgr62-pack build\""},
      {"block blanked", true, false, false, "was not built by this kit's packer"},
      {"extractor damaged, checksum summed again", false, true, true,
       "the record pkunzip.exe of \"spoilt.exe\" is not this kit's extractor"},
  };
  for (const Spoilt& c : cases) {
    fs::copy_file("upgr62.exe", "spoilt.exe", fs::copy_options::overwrite_existing);
    if (c.damageExtractor) Spoil("spoilt.exe", extractorByte, flipped);
    if (c.blankBlock) Spoil("spoilt.exe", *block, blank);
    if (c.sumAgain) FillReleaseBlockAsBuildDoes("spoilt.exe");

    const ProcessResult verified = Pack({"verify", "--program", "program", "spoilt.exe"});

    EXPECT_EQ(verified.status, 1) << c.label;
    EXPECT_NE(verified.err.find(c.message), std::string::npos) << c.label << ": " << verified.err;
    EXPECT_EQ(verified.out.find("sound"), std::string::npos) << c.label << ": " << verified.out;
  }
  EXPECT_NE(Pack({"verify", "--program", "program", "spoilt.exe"}).err.find("they differ from byte 200 of"),
            std::string::npos);
  // Named as the extractor, the damaged one is what the installer holds.
  WriteHostFile("damaged-pkunzip", ReadHostFile("spoilt.exe").substr(ProgramSize() + 124, ExtractorSize()));
  const ProcessResult named = Pack({"verify", "--program", "program", "--extractor", "damaged-pkunzip", "spoilt.exe"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("pkunzip.exe: byte for byte \"damaged-pkunzip\""), std::string::npos) << named.out;
}

// A segment table that fits its entry but whose segments do not inflate on
// their own: pkunzip.exe reads the entry in one stream instead, as any ZIP
// reader does, and verify says so rather than promising segments.
TEST(SegmentedArchiveProofTest, VerifySaysHowTheExtractorReadsATableThatDoesNotHold) {
  const ScratchDir scratch;
  fs::create_directory("plus");
  WriteHostFile("plus/qel.mgm", "marker");
  WriteHostFile("plus/big.dat", Bytes(3 * 1024 * 1024 + 500, 7));  // random: four segments
  WriteHostFile("program", StandInInstallerProgram());
  ASSERT_EQ(Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
                  "--plus", "plus", "--output", "upgr62.exe"})
                .status,
            0);
  const ProcessResult sound = Pack({"verify", "--program", "program", "upgr62.exe"});
  ASSERT_EQ(sound.status, 0) << sound.err;
  EXPECT_NE(sound.out.find("4 segments inflating as pkunzip.exe inflates them"), std::string::npos)
      << sound.out;

  // Only the archive's tail, where its central directory lies, is read and
  // changed in place: the test process stays small, as the memory test of
  // the extractor needs its parent to be.
  fs::copy_file("upgr62.exe", "moved.exe");
  const std::size_t stepUp = fs::file_size("program") + 124 + fs::file_size(KitProgram("pkunzip.exe")) + 124;
  const std::size_t zipBytes = fs::file_size("moved.exe") - 8 - stepUp;
  const std::size_t tailStart = zipBytes > 80 * 1024 ? (zipBytes - 80 * 1024) / 667 * 667 : 0;
  std::string tail(zipBytes - tailStart, '\0');
  std::fstream file("moved.exe", std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(stepUp + tailStart));
  file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  const auto bytes = [](std::string& text) {
    return std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  };
  pack::DecipherStepUp(bytes(tail));  // the tail starts a cipher block
  // Bytes before the tail (the entry's local header) are read and deciphered
  // from the whole cipher blocks that hold them.
  const zipseg::ReadAt read = [&](std::uint64_t at, std::span<std::uint8_t> into) {
    if (at + into.size() > zipBytes) return false;
    if (at >= tailStart) {
      std::memcpy(into.data(), tail.data() + (at - tailStart), into.size());
      return true;
    }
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
  ASSERT_EQ(entries.size(), 1u);
  zipseg::SegmentTable moved = entries[0].table;
  ASSERT_EQ(moved.compressedBytes.size(), 4u);
  moved.compressedBytes[0] += 1;  // the same sum: the table still fits the entry
  moved.compressedBytes[1] -= 1;
  const std::vector<std::uint8_t> was = zipseg::EncodeSegmentField(entries[0].table);
  const std::vector<std::uint8_t> now = zipseg::EncodeSegmentField(moved);
  ASSERT_EQ(was.size(), now.size());
  const std::size_t field = tail.rfind(std::string(was.begin(), was.end()));
  ASSERT_NE(field, std::string::npos);
  tail.replace(field, now.size(), std::string(now.begin(), now.end()));
  pack::EncipherStepUp(bytes(tail));
  file.seekp(static_cast<std::streamoff>(stepUp + tailStart));
  file.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  file.close();
  // The change is the test's, not damage in transit: the installer's own
  // checksum is made to hold again.
  {
    const std::optional<std::uint64_t> block = pack::FindReleaseBlockInFile("moved.exe");
    ASSERT_TRUE(block.has_value());
    const int fd = open("moved.exe", O_RDWR);
    ASSERT_GE(fd, 0);
    const std::uint64_t slot = *block + kReleaseChecksumAt;
    const ChecksumResult sum = InstallerChecksum(fd, fs::file_size("moved.exe"), slot);
    ASSERT_TRUE(sum.read) << sum.problem;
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
  ASSERT_EQ(extracted.status, 0) << "pkunzip.exe refused the moved table: " << extracted.err;

  const ProcessResult proved = Pack({"verify", "--program", "program", "moved.exe"});
  EXPECT_EQ(proved.status, 0) << proved.err;
  EXPECT_NE(proved.out.find("1 entry whose segment table does not hold, read in one stream as pkunzip.exe "
                            "reads them"),
            std::string::npos)
      << proved.out;
  EXPECT_EQ(proved.out.find("segments inflating"), std::string::npos) << proved.out;
}

// A hand-made installer: another program that carries a copied identity mark
// and an empty block, in front of a genuine payload.
TEST_F(PackReleaseTest, VerifyRefusesAProgramThatIsNotTheKitsOwn) {
  WriteHostFile("copied-mark", StandInInstallerProgram("#!/bin/sh\necho not the installer\nexit 0\n"));
  ASSERT_EQ(Pack(BuildWith({"--allow-placeholder", "--program", "copied-mark"})).status, 0);
  const ProcessResult refused = Pack({"verify", "upgr62.exe"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the program in front of the payload is not this kit's installer program: SHA-256 "),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find(" beside "), std::string::npos) << refused.err;
  EXPECT_EQ(Pack({"verify", "--program", "copied-mark", "upgr62.exe"}).status, 0);

  // The kit's own program changed in one byte, its checksum left as it was.
  ASSERT_EQ(Pack(BuildWith({"--allow-placeholder"})).status, 0);
  std::string changed = ReadHostFile("upgr62.exe");
  changed[64] = static_cast<char>(changed[64] ^ 1);
  WriteHostFile("changed.exe", changed);
  const ProcessResult changedRefused = Pack({"verify", "changed.exe"});
  EXPECT_EQ(changedRefused.status, 1);
  EXPECT_NE(changedRefused.err.find("is not this kit's installer program"), std::string::npos) << changedRefused.err;
}

}  // namespace
}  // namespace qel::test
