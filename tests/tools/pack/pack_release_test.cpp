// The packer's release settings: build's options and their refusals, show,
// and verify's comparison of an installer's program with the kit's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/release_block.h"
#include "qel_settings.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"
#include "support/child_process.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// 23 characters, one word and not the placeholder, so build accepts it wherever a test needs a
// valid address.
const std::string kAddress = "help@vendor-of-qel.test";
// The text is 37 characters and the 22 dots bring it to the 59 that build demands. Quotes, an
// apostrophe, a dollar sign, a semicolon and a final backslash are there to show that the line
// reaches the installer unaltered. A change to the wording needs a new dot count.
const std::string kInstalledLine = std::string("QEL 6.2 \"as\" the vendor's $names; it\\").append(22, '.');
// 35 characters and 26 plus signs make 61, which SetUp holds against kPlusLineBytes.
const std::string kPlusLine = std::string("QEL V6.2plus as the vendor names it").append(26, '+');

// Arguments go to the packer as separate strings, so a setting with blanks or quotes stays one
// argument.
ProcessResult Pack(const std::vector<std::string>& arguments) {
  return RunProcess(KitProgram("upgr62-pack"), arguments);
}

// The paths are relative: the plus directory is the one SetUp fills, and each build writes the
// same upgr62.exe, replacing that of an earlier build in the test.
std::vector<std::string> BuildWith(std::vector<std::string> settings) {
  std::vector<std::string> arguments = {"build", "--plus", "plus", "--output", "upgr62.exe"};
  arguments.insert(arguments.end(), settings.begin(), settings.end());
  return arguments;
}

class PackReleaseTest : public ::testing::Test {
 protected:
  // The two size checks come first because a line of the wrong length would make build refuse for
  // a reason the test does not mean. A fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(kInstalledLine.size(), kInstalledLineBytes);
    ASSERT_EQ(kPlusLine.size(), kPlusLineBytes);
    fs::create_directories("plus");
    WriteHostFile("plus/qel.mgm", "marker");
    WriteHostFile("plus/qel.exe", "plus program");
  }
  ScratchDir scratch_;
};

TEST_F(PackReleaseTest, BuildWritesTheSettingsAndShowPrintsThemWithTheChecksum) {
  const ProcessResult built = Pack(BuildWith({"--support-address", kAddress, "--installed-line", kInstalledLine,
                                              "--plus-line", kPlusLine}));
  ASSERT_EQ(built.status, 0) << built.err;
  const ProcessResult shown = Pack({"show", "upgr62.exe"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // Labels are padded to 18 columns, so the blanks inside these strings count. The installed line
  // is expected with its inner quotes and backslash unescaped.
  for (const std::string& expected :
       {"support address   \"" + kAddress + "\"", "installed line    \"" + kInstalledLine + "\"",
        "plus line         \"" + kPlusLine + "\"", std::string("built by          upgr62-pack "),
        std::string("(this packer's keys)"), std::string("the checksum holds")}) {
    EXPECT_NE(shown.out.find(expected), std::string::npos) << expected << "\n" << shown.out;
  }
  // The checksum build names is the one show reads and finds holding.
  const std::size_t at = built.out.find("checksum ");
  // Must stop the test here: npos + 9 wraps round to 8, and substr would then take 64 unrelated
  // characters as the checksum.
  ASSERT_NE(at, std::string::npos) << built.out;
  // Skips the 9 characters of "checksum " and takes the 64 that follow.
  const std::string checksum = built.out.substr(at + 9, 64);
  EXPECT_NE(shown.out.find("checksum          " + checksum), std::string::npos) << shown.out;
  const ProcessResult verified = Pack({"verify", "upgr62.exe"});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_NE(verified.out.find("checksum " + checksum + " holds"), std::string::npos) << verified.out;
  // The dry run expects the lines the installer carries, not the kit's.
  const ProcessResult tried = Pack({"try", "upgr62.exe"});
  EXPECT_EQ(tried.status, 0) << tried.out << tried.err;
}

TEST_F(PackReleaseTest, EachSettingDefaultsToTheKitsOwn) {
  // No address is given, so the kit's own is used; the flag lets the build pass even when that one
  // is the placeholder. The plus line is given, to show that one setting can be replaced while the
  // others keep their defaults.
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
  // Each case breaks one rule and keeps the others. The address has 55 characters, one over the
  // limit. The CR case drops one character and adds one, the ASCII case drops two and adds the two
  // bytes of a UTF-8 letter, so both lines stay 61 bytes long and cannot be refused for length.
  // The placeholder is spelt with capitals, so its comparison must ignore case.
  const Refusal refusals[] = {
      {"address too long", {"--support-address", std::string(55, 'a')}, "1 to 54 characters long"},
      {"blank in the address", {"--support-address", "help desk@x"}, "must be one word"},
      {"bar in the address", {"--support-address", "help|desk@x"}, "must be one word"},
      {"installed line short", {"--support-address", kAddress, "--installed-line", "QEL 6.2"},
       "the installed version line must be exactly 59 characters long"},
      {"plus line with CR", {"--support-address", kAddress, "--plus-line", kPlusLine.substr(1) + "\r"},
       "no CR, LF or Ctrl-Z"},
      {"plus line beyond ASCII", {"--support-address", kAddress, "--plus-line", kPlusLine.substr(2) + "\xC3\xA9"},
       "printable ASCII"},
      {"the placeholder named", {"--support-address", "Support@QEL-Systems.example"}, "is the placeholder"},
  };
  for (const Refusal& refusal : refusals) {
    // Taken before each build, so that an output or temporary file left by a refused one shows up
    // as a difference.
    const std::vector<std::string> before = ListTree(".");
    const ProcessResult built = Pack(BuildWith(refusal.settings));
    EXPECT_EQ(built.status, 1) << refusal.label;
    EXPECT_NE(built.err.find(refusal.message), std::string::npos) << refusal.label << ": " << built.err;
    EXPECT_EQ(ListTree("."), before) << refusal.label;
  }
  // The build's own address is refused when it is the placeholder, and
  // --allow-placeholder lets it through.
  const ProcessResult byDefault = Pack(BuildWith({}));
  // The outcome depends on the address this build was configured with: the placeholder must be
  // refused with a hint at the flag, while a real address must build without it.
  if (settings::kSupportEmail == std::string_view("support@qel-systems.example")) {
    EXPECT_EQ(byDefault.status, 1);
    EXPECT_NE(byDefault.err.find("--allow-placeholder"), std::string::npos) << byDefault.err;
  } else {
    EXPECT_EQ(byDefault.status, 0) << byDefault.err;
  }
  // The flag also covers a placeholder named on the command line, not just the default.
  EXPECT_EQ(Pack(BuildWith({"--support-address", "support@qel-systems.example", "--allow-placeholder"})).status, 0);
}

TEST_F(PackReleaseTest, ShowNamesADamagedInstallerAndAProgramWithAnEmptyBlock) {
  ASSERT_EQ(Pack(BuildWith({"--support-address", kAddress})).status, 0);
  std::string damaged = ReadHostFile("upgr62.exe");
  // Flipping a bit changes the byte whatever its value, and the file keeps its length. The address
  // must still be printed, so show reports the settings as well as the damage.
  damaged[damaged.size() - 100] = static_cast<char>(damaged[damaged.size() - 100] ^ 1);
  WriteHostFile("damaged.exe", damaged);
  const ProcessResult shown = Pack({"show", "damaged.exe"});
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(shown.err.find("is damaged: its checksum is"), std::string::npos) << shown.err;
  EXPECT_NE(shown.out.find(kAddress), std::string::npos) << shown.out;

  // The bare installer program has a release block with nothing in it yet, which show reports as a
  // normal result with status 0.
  const ProcessResult program = Pack({"show", KitProgram("upgr62").string()});
  EXPECT_EQ(program.status, 0) << program.err;
  EXPECT_NE(program.out.find("release block     empty"), std::string::npos) << program.out;

  // A program of the kit that is no installer gets an error instead of an empty block.
  const ProcessResult other = Pack({"show", KitProgram("pkunzip.exe").string()});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("not an installer of this kit"), std::string::npos) << other.err;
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
  // Offset 64 lies near the start of the file, in the program and well before the payload.
  changed[64] = static_cast<char>(changed[64] ^ 1);
  WriteHostFile("changed.exe", changed);
  const ProcessResult changedRefused = Pack({"verify", "changed.exe"});
  EXPECT_EQ(changedRefused.status, 1);
  EXPECT_NE(changedRefused.err.find("is not this kit's installer program"), std::string::npos) << changedRefused.err;
}

}  // namespace
}  // namespace qel::test
