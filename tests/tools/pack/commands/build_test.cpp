// upgr62-pack build as the vendor runs it: an installer built from a plus
// tree must give that tree back through the installer's own payload reader,
// decoder and container reader and the extractor it carries; the same inputs
// give the same bytes; inputs that are not the kit's, and release settings
// the installer could not use, are refused before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/pack/commands/pack_fixture.h"
#include "pack/writer/step_up_encoder.h"
#include "payload/payload_records.h"
#include "payload/step_up_decoder.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "qel_settings.h"
#include "support/case_names.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

struct PlusTree {
  const char* label;
  bool fromDemo;  // the shipped demo plus edition, else the edge tree above
};

// Runs the whole way out and back for each tree: build, read the payload, decipher, unzip, read
// the container, compare.
class PackRoundTripTest : public ::testing::TestWithParam<PlusTree> {
 protected:
  // The member is constructed before the test body runs, so relative names there already fall into
  // the scratch directory.
  ScratchDir scratch_;
};

TEST_P(PackRoundTripTest, TheInstallerGetsThePlusTreeBackByteForByte) {
  // The test later changes into product and still reads this tree, so the path must hold from
  // there too; a bare "plus" would not.
  const fs::path plus =
      GetParam().fromDemo ? fs::path(QEL_SOURCE_DIR) / "demo" / "plus" : scratch_.path() / "plus";
  if (!GetParam().fromDemo) MakeEdgePlusTree(plus);
  // The installer gets a folder of its own, so that the listing at the end holds nothing but it
  // and what was unpacked from it.
  fs::create_directory("product");
  WriteHostFile("program", StandInInstallerProgram());

  const ProcessResult built =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
            "--plus", plus.string(), "--output", "product/upgr62.exe"});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_NE(fs::status("product/upgr62.exe").permissions() & fs::perms::owner_exec,
            fs::perms::none);

  // From here on the current directory plays the customer's disk: the DOS path ".\" given to the
  // readers below means this folder.
  fs::current_path("product");
  {
    // The front end is declared before the scope that refers to it and so is destroyed after it.
    // The block ends both before the extractor is started as a process.
    ScriptedFrontEnd frontEnd;
    MachineScope scope(frontEnd);
    ExtractPayload("upgr62.exe", ".\\");
    // A damaged extractor would make the later steps fail in confusing ways, so its bytes are
    // checked against the kit's before it is run.
    ASSERT_EQ(ReadHostFile("pkunzip.exe"), ReadHostFile(KitProgram("pkunzip.exe")));
    // The payload holds the archive enciphered as qel62pls.cod; deciphering it gives the zip that
    // the extractor can open.
    DecodeStepUpFile("qel62pls.cod", "qel62pls.zip");
  }
  // The extractor that came out of the payload, not the one in the build tree.
  const ProcessResult unzipped =
      RunProcess(fs::current_path() / "pkunzip.exe", {"-o", "qel62pls.zip"});
  // Unzipping leaves qel62pls.cab, the container that the next step reads, so there is no point in
  // going on without it.
  ASSERT_EQ(unzipped.status, 0) << unzipped.err;
  {
    ScriptedFrontEnd frontEnd;
    MachineScope scope(frontEnd);
    // The container's records are written below the current folder, which recreates the plus tree
    // beside the installer.
    ASSERT_EQ(ExtractRecords("qel62pls.cab", ".\\"), 0);
  }

  // The folder must hold the plus tree and six more files: the installer and its checksum file,
  // the two payload records, the deciphered zip, and the container from inside it.
  std::vector<std::string> expected = ListTree(plus);
  for (const char* made :
       {"pkunzip.exe", "qel62pls.cab", "qel62pls.cod", "qel62pls.zip", "upgr62.exe", "upgr62.exe.sha256"}) {
    expected.push_back(made);
  }
  // The six names were appended at the end, while ListTree returns its names in sorted order.
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(ListTree("."), expected);
  // Names are relative to the tree's top, so the same name finds the unpacked file here and its
  // source below plus. Those that end in a slash are folders and have no bytes to compare.
  for (const std::string& name : ListTree(plus)) {
    if (name.back() != '/') {
      EXPECT_EQ(ReadHostFile(name), ReadHostFile(plus / name)) << name;
    }
  }
}

// The label becomes part of the test's name, for which GoogleTest accepts letters, digits and
// underscores, so labels hold no blanks.
INSTANTIATE_TEST_SUITE_P(Trees, PackRoundTripTest,
                         ::testing::Values(PlusTree{"Demo", true}, PlusTree{"EdgeCases", false}),
                         [](const auto& param) { return std::string(param.param.label); });

// The inputs are laid out once per test and then built several times under different names, so
// that the resulting files can be compared.
class ReproducibleBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeEdgePlusTree("plus");
    WriteHostFile("program", StandInInstallerProgram());
  }
  std::string Build(const std::string& output) {
    const ProcessResult built =
        Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
              "--plus", "plus", "--output", output});
    // A fatal assertion cannot stand in a function that returns a value, so a failed build is
    // recorded and the read below still takes place.
    EXPECT_EQ(built.status, 0) << built.err;
    return ReadHostFile(output);
  }
  ScratchDir scratch_;
};

// Builds twice from the same contents, with the file times moved in between.
TEST_F(ReproducibleBuildTest, TheSameInputsGiveTheSameBytesWhateverTheFilesTimes) {
  // The packer runs as a process with this test's environment, so a value set by the calling shell
  // would otherwise decide the archive time.
  unsetenv("SOURCE_DATE_EPOCH");
  const std::string first = Build("first.exe");
  // Folders are moved back by 400 days as well as files, so a time taken from either would show up
  // in the second build.
  for (const auto& item : fs::recursive_directory_iterator("plus")) {
    fs::last_write_time(item.path(), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  }

  const std::string second = Build("second.exe");

  EXPECT_EQ(first.size(), second.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binaries, as EXPECT_EQ on
  // the strings would; the size check above gives a first hint instead.
  EXPECT_TRUE(first == second) << "the installers differ";
}

// The DOS date and time of the step-up archive's entry, from its local header.
std::pair<unsigned, unsigned> ZipEntryDateAndTime(const std::string& installer) {
  // Two records follow the program, each with 124 bytes before its data: the extractor, then the
  // step-up file. With a program of 1000 bytes and an extractor of 5000 the step-up data would
  // start at 1000 + 124 + 5000 + 124 = 6248.
  const std::size_t stepUp = StandInInstallerProgram().size() + 124 +
                             fs::file_size(KitProgram("pkunzip.exe")) + 124;
  // The last 8 bytes of the installer do not belong to the archive. In an installer of 10000 bytes
  // with the data at 6248, that leaves 10000 - 8 - 6248 = 3744 bytes.
  std::string zip = installer.substr(stepUp, installer.size() - 8 - stepUp);
  // Deciphering happens in place through the span, so zip itself holds the plain archive
  // afterwards.
  pack::DecipherStepUp(std::span(reinterpret_cast<std::uint8_t*>(zip.data()), zip.size()));
  // The cast keeps bytes from 0x80 up from turning negative where char is signed, and at() throws
  // if the archive is too short for the offset.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(zip.at(at)); };
  // Every zip local header starts with this signature; if it is missing, the offsets above or the
  // keys no longer fit the installer.
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04"));
  // The header stores the time at offset 10 and the date at 12, low byte first. The pair is
  // returned the other way round, date first.
  return {byte(12) | byte(13) << 8u, byte(10) | byte(11) << 8u};
}

TEST_F(ReproducibleBuildTest, TheArchiveTimeIsFixedAndTheTimeZoneDoesNotMatter) {
  unsetenv("SOURCE_DATE_EPOCH");
  // Tokyo is nine hours ahead of UTC, so a build that passed its fixed time through local time
  // would store another hour there than on a machine set to UTC.
  setenv("TZ", "Asia/Tokyo", 1);
  const std::string tokyo = Build("tokyo.exe");
  // The second build below must run in the machine's own zone, and later tests in this process
  // must not inherit Tokyo.
  unsetenv("TZ");

  // 2000-01-01 00:00:00: year 20 after 1980, month 1, day 1; time 0.
  EXPECT_EQ(ZipEntryDateAndTime(tokyo), std::make_pair((20u << 9) | (1u << 5) | 1u, 0u));
  EXPECT_TRUE(tokyo == Build("here.exe"));
}

// Three cases of the variable: unset gives the fixed time, a number of seconds gives another but
// repeatable one, and a word is refused.
TEST_F(ReproducibleBuildTest, SourceDateEpochSetsTheArchiveTime) {
  unsetenv("SOURCE_DATE_EPOCH");
  const std::string fixed = Build("fixed.exe");
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const std::string dated = Build("dated.exe");
  const std::string again = Build("again.exe");
  setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
  const ProcessResult refused =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", KitProgram("pkunzip.exe").string(),
            "--plus", "plus", "--output", "refused.exe"});
  // Cleared as soon as the last build has run, since the bad value would make each later build in
  // this process fail.
  unsetenv("SOURCE_DATE_EPOCH");

  // The two builds share all inputs but the variable, so a difference proves that it was read.
  EXPECT_FALSE(fixed == dated);
  EXPECT_TRUE(dated == again);
  // Status 1 stands for a build that was refused; mistakes in the command line itself, as in the
  // tests further down, end with 2.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("SOURCE_DATE_EPOCH is \"yesterday\", not a whole number of seconds"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists("refused.exe"));
}

TEST_F(PackRefusalTest, BuildRefusesAPlusTreeWithoutTheMarker) {
  fs::remove("plus/qel.mgm");
  // The tree still holds a file, so the refusal is for the missing marker and not for an empty
  // folder.
  WriteHostFile("plus/qel.exe", "program");

  const ProcessResult built = Build();

  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.err.find("holds no qel.mgm"), std::string::npos) << built.err;
  EXPECT_FALSE(fs::exists("upgr62.exe"));
}

TEST_F(PackRefusalTest, BuildLeavesAnEarlierInstallerAloneWhenItFails) {
  WriteHostFile("upgr62.exe", "an earlier installer");
  // A symbolic link in the plus tree is refused. This one leads out of the tree, so following it
  // would pack a file of the building machine.
  fs::create_symlink("/etc/passwd", "plus/link");

  const ProcessResult built = Build();

  EXPECT_EQ(built.status, 1);
  EXPECT_EQ(ReadHostFile("upgr62.exe"), "an earlier installer");
  // The whole listing shows that the failed build left neither a checksum file nor a half-written
  // installer under another name.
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

// PackRefusalTest already brings the GoogleTest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would add that base a second time.
class PackBadInputsTest : public PackRefusalTest, public ::testing::WithParamInterface<BadInputs> {};

TEST_P(PackBadInputsTest, BuildRefusesAndWritesNothing) {
  // Runs after the fixture's set-up, so it replaces the program laid out there and adds the
  // extractor; the plus tree stays good.
  GetParam().make();

  const ProcessResult built =
      Pack({"build", "--allow-placeholder", "--program", "program", "--extractor", "extractor", "--plus", "plus",
            "--output", "upgr62.exe"});

  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.err.find(GetParam().message), std::string::npos) << built.err;
  EXPECT_FALSE(fs::exists("upgr62.exe"));
}

// copy_file throws when its target exists, and the fixture has already written "program"; remove
// does nothing harmful when there is no such file.
void CopyKitProgram(const char* name, const char* to) {
  fs::remove(to);
  fs::copy_file(KitProgram(name), to);
}

// Each row pairs files so that one named fault decides. In InstallerAsBoth the program is right,
// so the complaint has to be about the extractor.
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
                    // A script could be run, but it has no identity mark, and the mark is what
                    // tells the kit's installer program from any other file.
                    WriteHostFile("program", "#!/bin/sh\necho an installer\n");
                    CopyKitProgram("pkunzip.exe", "extractor");
                  },
                  "the program \"program\" is not the installer program upgr62 of this kit (it "
                  "carries no identity mark)"},
        BadInputs{"OtherExtractor",
                  [] {
                    CopyKitProgram("upgr62", "program");
                    // The literal is split because E is a hexadecimal digit and would otherwise be
                    // read as part of the \x7f escape.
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
                    // The mark is present and of the right kind but made from other keys. Such a
                    // program could not decipher what this packer enciphers, which would otherwise
                    // show first at the customer's.
                    WriteHostFile("program",
                                  StandInInstallerProgram("stand-in\n", "another-subtraction-key",
                                                          "and another exclusive-or key"));
                    CopyKitProgram("pkunzip.exe", "extractor");
                  },
                  "the program \"program\" deciphers with other keys"}),
    [](const auto& param) { return std::string(param.param.label); });

// Without --program and --extractor the packer takes the kit's own programs;
// a packer whose kit lacks them says where it looked and which option helps.
TEST_F(PackRefusalTest, BuildWithoutProgramAndExtractorTakesTheKitsOwn) {
  // Neither option is given, so both programs have to come from the kit that the packer belongs
  // to.
  ASSERT_EQ(Pack({"build", "--allow-placeholder", "--plus", "plus", "--output", "upgr62.exe"}).status, 0);
  const std::string built = ReadHostFile("upgr62.exe");
  const std::string program = ReadHostFile(KitProgram("upgr62"));
  // The program copy is upgr62 byte for byte but for its release block.
  // The block is its magic and layout version 1; the magic alone also stands in the code.
  const std::size_t block = program.find(std::string(kReleaseBlockMagic) + std::string("\x01\0\0\0", 4));
  // Without this stop a failed search would leave npos in block, and the offsets worked out from
  // it would be meaningless.
  ASSERT_NE(block, std::string::npos);
  // The release block is where build writes its settings, so it is skipped and the bytes before
  // and behind it are compared separately. Its length does not change, which is why the same
  // offset serves both files.
  const std::size_t afterBlock = block + kReleaseBlockBytes;
  EXPECT_EQ(built.compare(0, block, program, 0, block), 0) << "the installer does not start with upgr62";
  EXPECT_EQ(built.compare(afterBlock, program.size() - afterBlock, program, afterBlock), 0)
      << "the installer's program differs from upgr62 behind the release block";
  EXPECT_EQ(Pack({"verify", "upgr62.exe"}).status, 0);
  // The extractor goes into the payload as it is, neither packed nor enciphered, so its bytes can
  // be found as one run.
  EXPECT_NE(built.find(ReadHostFile(KitProgram("pkunzip.exe"))), std::string::npos);

  // A copy of the packer alone in a new folder has no programs beside it, and that folder is where
  // it must report having looked.
  fs::create_directories("lonely/bin");
  fs::copy_file(KitProgram("upgr62-pack"), "lonely/bin/upgr62-pack");
  const ProcessResult alone =
      RunProcess("lonely/bin/upgr62-pack", {"build", "--allow-placeholder", "--plus", "plus", "--output", "x.exe"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("no upgr62 was named, and the kit holds none"), std::string::npos) << alone.err;
  EXPECT_NE(alone.err.find("/lonely/bin/upgr62)"), std::string::npos) << alone.err;
  EXPECT_NE(alone.err.find("--program"), std::string::npos) << alone.err;
  EXPECT_FALSE(fs::exists("x.exe"));

  // With an installer program now in place the search gets one step further, and the extractor is
  // the next thing missing.
  fs::copy_file("program", "lonely/bin/upgr62");
  const ProcessResult noExtractor =
      RunProcess("lonely/bin/upgr62-pack", {"build", "--allow-placeholder", "--plus", "plus", "--output", "x.exe"});
  EXPECT_EQ(noExtractor.status, 1);
  EXPECT_NE(noExtractor.err.find("no pkunzip.exe was named"), std::string::npos) << noExtractor.err;
  EXPECT_NE(noExtractor.err.find("--extractor"), std::string::npos) << noExtractor.err;
}

// Follows the three settings from build's options through show, verify and try, which each read
// them from the finished installer.
TEST_F(PackReleaseTest, BuildWritesTheSettingsAndShowPrintsThemWithTheChecksum) {
  const ProcessResult built = Pack(BuildWith({"--support-address", kAddress, "--installed-line", kInstalledLine,
                                              "--plus-line", kPlusLine}));
  ASSERT_EQ(built.status, 0) << built.err;
  const ProcessResult shown = Pack({"show", "upgr62.exe"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  for (const std::string& expected :
       {"support address   \"" + kAddress + "\"", "installed line    \"" + kInstalledLine + "\"",
        "plus line         \"" + kPlusLine + "\"", std::string("built by          upgr62-pack "),
        std::string("(this packer's keys)"), std::string("the checksum holds")}) {
    EXPECT_NE(shown.out.find(expected), std::string::npos) << expected << "\n" << shown.out;
  }
  // The checksum build names is the one show reads and finds holding.
  const std::size_t at = built.out.find("checksum ");
  ASSERT_NE(at, std::string::npos) << built.out;
  // 9 is the length of "checksum " with its blank, and 64 the number of hexadecimal digits in a
  // SHA-256.
  const std::string checksum = built.out.substr(at + 9, 64);
  EXPECT_NE(shown.out.find("checksum          " + checksum), std::string::npos) << shown.out;
  const ProcessResult verified = Pack({"verify", "upgr62.exe"});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_NE(verified.out.find("checksum " + checksum + " holds"), std::string::npos) << verified.out;
  // The dry run expects the lines the installer carries, not the kit's.
  const ProcessResult tried = Pack({"try", "upgr62.exe"});
  EXPECT_EQ(tried.status, 0) << tried.out << tried.err;
}

// Only the plus line is given, so the address and the installed line that show prints must be the
// kit's. The kit's address may be the placeholder, hence --allow-placeholder.
TEST_F(PackReleaseTest, EachSettingDefaultsToTheKitsOwn) {
  ASSERT_EQ(Pack(BuildWith({"--allow-placeholder", "--plus-line", kPlusLine})).status, 0);
  const ProcessResult shown = Pack({"show", "upgr62.exe"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("\"" + std::string(settings::kSupportEmail) + "\""), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\"" + std::string(settings::kDefaultVersionLine) + "\""), std::string::npos);
  EXPECT_NE(shown.out.find("\"" + kPlusLine + "\""), std::string::npos);
}

TEST_F(PackReleaseTest, BuildRefusesSettingsTheInstallerCouldNotUseAndWritesNothing) {
  struct Refusal {
    const char* label;
    std::vector<std::string> settings;
    const char* message;
  };
  // Several rows keep the length right so that another rule is reached. The plus line must have 61
  // characters: dropping one and adding a CR gives 60 + 1, dropping two and adding a two-byte
  // UTF-8 letter gives 59 + 2. An address of 55 is one over its limit, and the last row shows that
  // letter case does not hide the placeholder.
  const Refusal refusals[] = {
      {"address too long", {"--support-address", std::string(55, 'a')}, "1 to 54 characters long"},
      {"blank in the address", {"--support-address", "help desk@x"}, "must be one word"},
      {"bar in the address", {"--support-address", "help|desk@x"}, "must be one word"},
      {"installed line short", {"--support-address", kAddress, "--installed-line", "QEL 6.2"},
       "the installed version line must be exactly 59 characters long; \"QEL 6.2\" has 7: pad it with blanks to 59 "
       "characters"},
      {"plus line long", {"--support-address", kAddress, "--plus-line", kPlusLine + "+"},
       "has 62: shorten it to 61 characters"},
      {"plus line with CR", {"--support-address", kAddress, "--plus-line", kPlusLine.substr(1) + "\r"},
       "no CR, LF or Ctrl-Z"},
      {"plus line beyond ASCII", {"--support-address", kAddress, "--plus-line", kPlusLine.substr(2) + "\xC3\xA9"},
       "printable ASCII"},
      {"the placeholder named", {"--support-address", "Support@QEL-Systems.example"}, "is the placeholder"},
  };
  for (const Refusal& refusal : refusals) {
    // No row may write anything, so all of them can share one directory, and the listing before
    // each is what must be found after it.
    const std::vector<std::string> before = ListTree(".");
    const ProcessResult built = Pack(BuildWith(refusal.settings));
    EXPECT_EQ(built.status, 1) << refusal.label;
    EXPECT_NE(built.err.find(refusal.message), std::string::npos) << refusal.label << ": " << built.err;
    EXPECT_EQ(ListTree("."), before) << refusal.label;
  }
  // The build's own address is refused when it is the placeholder, and
  // --allow-placeholder lets it through.
  const ProcessResult byDefault = Pack(BuildWith({}));
  // With a string_view on one side the texts are compared; two plain char pointers would be
  // compared by address.
  if (settings::kSupportEmail == std::string_view("support@qel-systems.example")) {
    EXPECT_EQ(byDefault.status, 1);
    EXPECT_NE(byDefault.err.find("--allow-placeholder"), std::string::npos) << byDefault.err;
  } else {
    EXPECT_EQ(byDefault.status, 0) << byDefault.err;
  }
  // The override must also work for an address given on the command line, not just for the kit's
  // default.
  EXPECT_EQ(Pack(BuildWith({"--support-address", "support@qel-systems.example", "--allow-placeholder"})).status, 0);
}

// Litter is packed but named, once for a folder; --exclude leaves out what
// it matches (before any rule is applied to it), and a pattern that leaves
// nothing out is noted.
TEST_F(PackRefusalTest, BuildNamesLitterAndLeavesOutWhatExcludeMatches) {
  // The tree mixes litter of each sort with an innocent file, docs/keep.txt, and a folder,
  // docs/drafts, that is litter to nobody but is excluded later.
  for (const char* file : {"plus/.git/config", "plus/.git/objects/ab", "plus/.DS_Store", "plus/docs/Thumbs.db",
                           "plus/docs/notes.txt~", "plus/docs/drafts/a.txt", "plus/docs/keep.txt"}) {
    fs::create_directories(fs::path(file).parent_path());
    // Each file's content is its own path, so no two of them are alike.
    WriteHostFile(file, file);
  }
  const ProcessResult warned = Build();
  ASSERT_EQ(warned.status, 0) << warned.err;
  for (const char* named : {"\"plus/.git/\" is a version-control folder, which would be packed into the installer "
                            "with everything in it; leave it out with --exclude \".git\", or remove it",
                            "\"plus/.DS_Store\" is a file the macOS Finder leaves",
                            "\"plus/docs/Thumbs.db\" is a file Windows Explorer leaves",
                            "\"plus/docs/notes.txt~\" is an editor's backup"}) {
    EXPECT_NE(warned.err.find(named), std::string::npos) << named << "\n" << warned.err;
  }
  // The folder .git is named as a whole; a warning for each file inside it would bring up config
  // here.
  EXPECT_EQ(warned.err.find("config"), std::string::npos) << warned.err;
  EXPECT_EQ(warned.err.find("keep.txt"), std::string::npos) << warned.err;

  // A link would be refused; left out, it is never looked at.
  fs::create_symlink("keep.txt", "plus/docs/link");
  // Both spellings of the option are used, with the pattern as the next argument and behind an
  // equals sign. Link and drafts are given by their whole path below plus.
  const std::vector<std::string> excluding = {"--exclude", ".git", "--exclude=*~", "--exclude", "docs/drafts",
                                              "--exclude", "docs/link", "--exclude", "**/Thumbs.db"};
  std::vector<std::string> arguments = {"build", "--allow-placeholder", "--program", "program", "--extractor",
                                        KitProgram("pkunzip.exe").string(), "--plus", "plus", "--output",
                                        "upgr62.exe"};
  // The patterns go behind the other options, and the builds below extend this same list, so each
  // later run keeps the earlier patterns.
  arguments.insert(arguments.end(), excluding.begin(), excluding.end());
  const ProcessResult excluded = Pack(arguments);
  ASSERT_EQ(excluded.status, 0) << excluded.err;
  for (const char* line : {"left out \".git/\" (--exclude \".git\")", "left out \"docs/drafts/\" (--exclude \"docs/drafts\")",
                           "left out \"docs/link\" (--exclude \"docs/link\")",
                           "left out \"docs/notes.txt~\" (--exclude \"*~\")",
                           "left out \"docs/Thumbs.db\" (--exclude \"**/Thumbs.db\")"}) {
    EXPECT_NE(excluded.out.find(line), std::string::npos) << line << "\n" << excluded.out;
  }
  // Only the .DS_Store left in is still named.
  EXPECT_NE(excluded.err.find(".DS_Store"), std::string::npos) << excluded.err;
  EXPECT_EQ(excluded.err.find(".git"), std::string::npos) << excluded.err;
  const ProcessResult listed = Pack({"contents", "--json", "upgr62.exe"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Three files remain: .DS_Store, docs/keep.txt and the marker qel.mgm.
  EXPECT_NE(listed.out.find("\"file_count\":3,"), std::string::npos) << listed.out;
  // The stored name has one backslash; JSON doubles it and the C++ literal doubles it again, which
  // makes four here.
  for (const char* name : {"\"name\":\".DS_Store\"", "\"name\":\"docs\\\\keep.txt\"", "\"name\":\"qel.mgm\""}) {
    EXPECT_NE(listed.out.find(name), std::string::npos) << name << "\n" << listed.out;
  }

  // A pattern that matches what an earlier one left out has done its work too.
  arguments.insert(arguments.end(), {"--exclude", "*.db"});
  const ProcessResult overlapping = Pack(arguments);
  EXPECT_EQ(overlapping.status, 0) << overlapping.err;
  EXPECT_EQ(overlapping.err.find("left nothing out"), std::string::npos) << overlapping.err;

  arguments.insert(arguments.end(), {"--exclude", "docs/*.pdf"});
  // No pdf exists in docs, so the pattern does nothing. That is worth a note, since it may be a
  // typing error, but the build still succeeds.
  const ProcessResult unused = Pack(arguments);
  EXPECT_EQ(unused.status, 0) << unused.err;
  EXPECT_NE(unused.err.find("note: --exclude \"docs/*.pdf\" left nothing out of \"plus\"; check the pattern"),
            std::string::npos)
      << unused.err;
  // -q drops such notes; the run is otherwise the same as the one before.
  arguments.push_back("-q");
  const ProcessResult quiet = Pack(arguments);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("docs/*.pdf"), std::string::npos) << quiet.err;

  // A pattern is relative to the plus tree, so one that starts with a slash is turned down as a
  // command-line mistake, with status 2.
  const ProcessResult absolute = Pack({"build", "--plus", "plus", "--output", "x.exe", "--exclude", "/plus/.git"});
  EXPECT_EQ(absolute.status, 2);
  EXPECT_NE(absolute.err.find("--exclude \"/plus/.git\" can match nothing"), std::string::npos) << absolute.err;
}

// A character code page 437 lacks is named, safely for the terminal.
TEST_F(PackRefusalTest, BuildNamesTheCharacterCodePage437Lacks) {
  struct Case {
    const char* file;
    const char* named;
  };
  // In the first name the code page does have the first letter, so the message must name the
  // second, U+00F8. U+202E reverses the direction of text and is given by number alone, so that
  // the message does not garble the terminal. The last name is not valid UTF-8, so its byte is
  // shown.
  const Case cases[] = {
      {"plus/\xc3\x86r\xc3\xb8.txt", "lacks, U+00F8 '\xc3\xb8' (the rule"},
      {"plus/a\xe2\x80\xae" "b.txt", "lacks, U+202E (the rule"},
      {"plus/a\xff.txt", "lacks, the byte \\xFF, which is not UTF-8 (the rule"},
  };
  for (const Case& c : cases) {
    WriteHostFile(c.file, "x");
    const ProcessResult refused = Build();
    EXPECT_EQ(refused.status, 1) << c.file;
    EXPECT_NE(refused.err.find(c.named), std::string::npos) << c.named << "\n" << refused.err;
    // Removed so that the next row's build has one bad name to complain about, not two.
    fs::remove(c.file);
  }
}

// A kit with the programs of both systems, in a folder of its own: the
// packer copied beside stand-ins of them.
class TwoSystemKitTest : public ::testing::Test {
 protected:
  // The Linux programs lie beside the packer and the Windows ones in windows below it, which is
  // where the packer looks for them. The packer and the Linux extractor are real copies, because
  // the packer is run from here.
  void SetUp() override {
    fs::create_directories("kit/bin/windows");
    fs::copy_file(KitProgram("upgr62-pack"), "kit/bin/upgr62-pack");
    WriteHostFile("kit/bin/upgr62", StandInInstallerProgram());
    fs::copy_file(KitProgram("pkunzip.exe"), "kit/bin/pkunzip.exe");
    WriteHostFile("kit/bin/windows/upgr62.exe", StandInWindowsProgram(ProgramKind::kWindowsInstaller));
    WriteHostFile("kit/bin/windows/pkunzip.exe", StandInWindowsProgram(ProgramKind::kWindowsExtractor));
    fs::create_directories("plus");
    WriteHostFile("plus/qel.mgm", "marker");
  }
  // Runs the copied packer, so that it finds this kit's programs and not those of the build tree.
  ProcessResult KitPack(const std::vector<std::string>& arguments) {
    return RunProcess("kit/bin/upgr62-pack", arguments);
  }
  ScratchDir scratch_;
};

TEST_F(TwoSystemKitTest, OneRunBuildsBothInstallersIntoTheirPlaces) {
  WriteHostFile("plus/.DS_Store", "litter");
  // The two spellings ask for the same pair, and the second names Windows first, so the order of
  // the list must not matter.
  for (const char* targets : {"all", "windows,linux"}) {
    // Without this the second round could pass on files left by the first.
    fs::remove_all("out");
    const ProcessResult built =
        KitPack({"build", "--allow-placeholder", "--target", targets, "--plus", "plus", "--output", "out"});
    ASSERT_EQ(built.status, 0) << targets << ": " << built.err;
    // One tree, one warning, for both installers.
    const std::string warning = "\"plus/.DS_Store\" is a file the macOS Finder leaves";
    const std::size_t warned = built.err.find(warning);
    EXPECT_NE(warned, std::string::npos) << built.err;
    // The search starts one character behind the first hit, so another hit would be a repeated
    // warning. Had the first search failed, npos + 1 wraps to 0 and the text is merely searched
    // again.
    EXPECT_EQ(built.err.find(warning, warned + 1), std::string::npos) << built.err;
    // With two targets the output is a folder: the Linux installer goes to its top and the Windows
    // one into windows, so both can keep the name upgr62.exe.
    EXPECT_EQ(ListTree("out"), (std::vector<std::string>{"upgr62.exe", "upgr62.exe.sha256", "windows/",
                                                          "windows/upgr62.exe", "windows/upgr62.exe.sha256"}))
        << targets;
    // Each installer must report the system of its place, which would catch the two being written
    // the wrong way round.
    for (const auto& [installer, system] : {std::pair{"out/upgr62.exe", "linux"}, {"out/windows/upgr62.exe", "windows"}}) {
      const ProcessResult shown = KitPack({"show", "--json", installer});
      EXPECT_EQ(shown.status, 0) << shown.err;
      EXPECT_NE(shown.out.find("\"system\":\"" + std::string(system) + "\""), std::string::npos) << shown.out;
      EXPECT_EQ(KitPack({"verify", "-q", installer}).status, 0) << installer;
    }
  }
  // One target still writes OUT itself.
  ASSERT_EQ(KitPack({"build", "-q", "--allow-placeholder", "--target", "windows", "--plus", "plus", "--output", "w.exe"})
                .status,
            0);
  EXPECT_TRUE(fs::is_regular_file("w.exe"));
}

// Linux is named first and has both of its programs, yet nothing may be built for it once the
// Windows half is known to fail.
TEST_F(TwoSystemKitTest, AMissingWindowsProgramStopsBothBuildsBeforeEither) {
  fs::remove("kit/bin/windows/pkunzip.exe");
  const ProcessResult refused =
      KitPack({"build", "--allow-placeholder", "--target", "linux,windows", "--plus", "plus", "--output", "out"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("no Windows pkunzip.exe was named, and the kit holds none"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("name it with --extractor in a build of --target windows alone"), std::string::npos)
      << refused.err;
  // The output folder itself must not exist, so the check of both kits comes before anything is
  // created.
  EXPECT_FALSE(fs::exists("out"));

  // One --program cannot serve two systems, so giving it with --target all is a mistake in the
  // command line and ends with 2, not 1.
  const ProcessResult named = KitPack({"build", "--allow-placeholder", "--target", "all", "--program", "kit/bin/upgr62",
                                       "--plus", "plus", "--output", "out"});
  EXPECT_EQ(named.status, 2);
  EXPECT_NE(named.err.find("--program names one system's program"), std::string::npos) << named.err;
}

}  // namespace
}  // namespace qel::test
