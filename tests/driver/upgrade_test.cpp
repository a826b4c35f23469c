#include "driver/upgrade.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "driver/menu.h"
#include "payload/upgrade_preflight.h"
#include "platform/console/console.h"
#include "platform/console/dos_keys.h"
#include "platform/run/machine.h"
#include "platform/run/program_run.h"
#include "platform/errors/program_steps.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "qel_settings.h"
#include "qel_settings_defaults.h"
#include "support/golden_screen.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"
#include "tui/message_box.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;
using test::ScratchDir;
using test::WriteHostFile;

const fs::path kBin = fs::path(QEL_BINARY_DIR) / "bin";

void Shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

std::string Record(const std::string& name, const std::string& data) {
  std::string field = name;
  field.resize(120, ' ');
  return field + LittleEndian32(static_cast<std::uint32_t>(data.size())) + data;
}

// upgr62.exe as the packer lays it out, assembled here byte by byte from a
// stand-in program, the real extractor and the given step-up file.
void WriteInstaller(const fs::path& codFile) {
  const std::string program = "stand-in program\n" + std::string(1000, 'P');
  std::string payload = Record("pkunzip.exe", ReadHostFile(kBin / "pkunzip.exe")) +
                        Record("qel62pls.cod", ReadHostFile(codFile));
  WriteHostFile("upgr62.exe", program + payload + std::string(4, '\0') +
                                  LittleEndian32(static_cast<std::uint32_t>(program.size())));
}

// The step-up file for a ZIP that holds the given files of `dir`.
fs::path MakeStepUpFile(const fs::path& work, const fs::path& zipContentDir) {
  const fs::path zip = work / "step.zip";
  Shell("cd " + Quoted(zipContentDir) + " && zip -q -r " + Quoted(zip) + " .");
  const fs::path cod = work / "step.cod";
  Shell(Quoted(kBin / "upgr62-pack") + " encode " + Quoted(zip) + " " + Quoted(cod));
  return cod;
}

// A plus edition: a changed product file, a new one in a sub-directory, the marker.
fs::path MakePlusEdition(const fs::path& root, bool withMarker) {
  const fs::path plus = root / "plus";
  fs::create_directories(plus / "sub");
  WriteHostFile(plus / "qel.exe", "plus program");
  WriteHostFile(plus / "sub" / "new.dat", std::string(70000, 'n'));
  if (withMarker) WriteHostFile(plus / "qel.mgm", "marker");
  return plus;
}

std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(entry.path(), dir).string());
  }
  return names;
}

struct Installation {
  ScratchDir work;                 // holds the product directory and the vendor side
  fs::path product = work.path() / "product";
  Installation() {
    fs::create_directory(product);
    WriteHostFile(product / "qel.vrs", std::string(settings::kDefaultVersionLine) + "\r\n");
    WriteHostFile(product / "qel.exe", "old program");
  }
  // Builds upgr62.exe for a container made of `plus`, as the packer does, into the product.
  void BuildWithPacker(const fs::path& plus) {
    const fs::path program = work.path() / "program";
    WriteHostFile(program, test::StandInInstallerProgram());
    Shell(Quoted(kBin / "upgr62-pack") + " build --allow-placeholder --program " + Quoted(program) + " --extractor " +
          Quoted(kBin / "pkunzip.exe") + " --plus " + Quoted(plus) + " --output " +
          Quoted(product / "upgr62.exe"));
  }
};

// Keeps, besides the screens at every wait, the last screen that showed the
// decoder's progress box (it is gone again before the next wait).
class RecordingFrontEnd : public ScriptedFrontEnd {
 public:
  void Present(const ScreenImage& image, bool urgent) override {
    ScriptedFrontEnd::Present(image, urgent);
    if (test::ScreenText(image).find("Please Wait...") != std::string::npos) progressScreen = image;
  }
  std::optional<ScreenImage> progressScreen;
};

struct Outcome {
  int status = -1;
  RecordingFrontEnd frontEnd;
};

void RunInstallerIn(const fs::path& product, Outcome& outcome) {
  fs::current_path(product);
  outcome.status = RunProgram(outcome.frontEnd, [] { RunInstaller(); });
}

char CellAt(const ScreenImage& image, int row, int column) {
  return static_cast<char>(image[CellOffset(row, column)]);
}

std::string ScreenCharacters(const ScreenImage& image) {
  std::string text;
  for (int offset = 0; offset < kScreenBytes; offset += 2) text += static_cast<char>(image[offset]);
  return text;
}

// The failure screen as this build shows it. The golden one is recorded with
// the default support address; the box is sized to its text, so for another
// address it is drawn anew, with the failure message as the user must read
// it, over what the menu leaves behind: the menu screen with the choice typed
// where its blinking block stood.
ScreenImage ExpectedFailureScreen() {
  ScreenImage menu = test::WithBuildSettings(test::LoadGoldenScreen("installer_menu"));
  const int choice = CellOffset(21, 45);
  EXPECT_EQ(menu[choice], 219) << "the menu golden has no block at the choice";
  menu[choice] = '1';
  menu[choice + 1] = MakeAttribute(14, 1);

  ScriptedFrontEnd frontEnd(" ");
  MachineScope scope(frontEnd);
  WriteScreenImage(menu);
  WaitKeyBox("An error occurred while performing the upgrade. Please contact me at " +
             std::string(settings::kSupportEmail) + " for a replacement file.");
  return frontEnd.screensAtWait.at(0);
}

TEST(UpgradeTest, ASuccessfulRunInstallsThePlusEditionAndRecordsItsVersion) {
  Installation installation;
  installation.BuildWithPacker(MakePlusEdition(installation.work.path(), true));
  Outcome outcome;
  outcome.frontEnd.Type("1\ry\r ");
  RunInstallerIn(installation.product, outcome);

  EXPECT_EQ(outcome.status, 0);
  const fs::path& product = installation.product;
  EXPECT_EQ(ReadHostFile(product / "qel.exe"), "plus program");
  EXPECT_EQ(ReadHostFile(product / "sub" / "new.dat"), std::string(70000, 'n'));
  EXPECT_TRUE(fs::exists(product / "qel.mgm"));
  EXPECT_TRUE(fs::exists(product / "pkunzip.exe"));
  for (const char* gone : {"qel62pls.cab", "qel62pls.cod", "qel62pls.zip"}) {
    EXPECT_FALSE(fs::exists(product / gone)) << gone;
  }
  const std::string version = ReadHostFile(product / "qel.vrs");
  EXPECT_EQ(version, std::string(settings::kPlusVersionLine) + "\r\n");
  EXPECT_EQ(version.size(), 63u);
  // The screens the user saw: the menu, the question, the progress box, the success box.
  const auto& waits = outcome.frontEnd.screensAtWait;
  ASSERT_EQ(waits.size(), 5u);
  test::ExpectScreenMatches("installer_menu", waits[0]);
  test::ExpectScreenMatches("installer_question", waits[2]);
  ASSERT_TRUE(outcome.frontEnd.progressScreen.has_value());
  test::ExpectScreenMatches("installer_progress", *outcome.frontEnd.progressScreen);
  test::ExpectScreenMatches("installer_success", waits[4]);
  const std::string lastScreen = ScreenCharacters(waits.back());
  EXPECT_NE(lastScreen.find("Your QEL was upgraded to the plus version."), std::string::npos);
  EXPECT_NE(lastScreen.find("Thank you very much for registering !!"), std::string::npos);
  EXPECT_NE(lastScreen.find("Press a key"), std::string::npos);
  // The message stays readable after the end, its sentences apart as in the box.
  EXPECT_EQ(outcome.frontEnd.closing,
            (ClosingMessage{"Your QEL was upgraded to the plus version.\nThank you very much for registering !!", false}));
  // The menu and the question may be left; the message box's key ends the run.
  const std::vector<KeyWait> expectedWaits = {KeyWait::kMayLeave, KeyWait::kMayLeave, KeyWait::kMayLeave,
                                              KeyWait::kMayLeave, KeyWait::kEndsRun};
  EXPECT_EQ(outcome.frontEnd.waits, expectedWaits);
}

TEST(UpgradeTest, AnArchiveWithoutTheMarkerEndsInTheFailureMessageWithStatus1) {
  Installation installation;
  const fs::path plus = MakePlusEdition(installation.work.path(), false);
  const fs::path content = installation.work.path() / "zip-content";
  fs::create_directory(content);
  Shell(Quoted(kBin / "upgr62-pack") + " cab " + Quoted(plus) + " " + Quoted(content / "qel62pls.cab"));
  const fs::path cod = MakeStepUpFile(installation.work.path(), content);
  fs::current_path(installation.product);
  WriteInstaller(cod);

  Outcome outcome;
  outcome.frontEnd.Type("1\ry\r ");
  RunInstallerIn(installation.product, outcome);
  EXPECT_EQ(outcome.status, 1);
  const ScreenImage& failureScreen = outcome.frontEnd.screensAtWait.back();
  if (settings::kSupportEmail == settings::defaults::kSupportEmail) {
    test::ExpectScreenMatches("installer_failure", failureScreen);
  }
  EXPECT_EQ(test::DescribeScreenDifferences(ExpectedFailureScreen(), failureScreen), "");
  const std::string failure = ScreenCharacters(failureScreen);
  EXPECT_NE(failure.find("An error occurred while performing the upgrade."), std::string::npos);
  EXPECT_NE(failure.find(std::string(settings::kSupportEmail)), std::string::npos);
  for (const char* kept : {"pkunzip.exe", "qel62pls.cod", "qel62pls.zip", "qel62pls.cab"}) {
    EXPECT_TRUE(fs::exists(installation.product / kept)) << kept;
  }
  EXPECT_EQ(ReadHostFile(installation.product / "qel.vrs"),
            std::string(settings::kDefaultVersionLine) + "\r\n");
  // Whom to write to stays readable after the end, and why it failed.
  EXPECT_EQ(outcome.frontEnd.closing.text, UpgradeFailureMessage() + "\n(The unpacked plus edition holds no qel.mgm.)");
  EXPECT_TRUE(outcome.frontEnd.closing.failure);
  // The failure box's key ends the run.
  ASSERT_FALSE(outcome.frontEnd.waits.empty());
  EXPECT_EQ(outcome.frontEnd.waits.back(), KeyWait::kEndsRun);
}

// A marker left by an earlier run proves nothing: the container of this run
// must have been written whole.
TEST(UpgradeTest, AMarkerFromBeforeWithoutAWholeContainerEndsInTheFailureMessage) {
  for (const bool readOnlyProductFile : {false, true}) {
    Installation installation;
    WriteHostFile(installation.product / "qel.mgm", "old marker");
    fs::path cod;
    if (readOnlyProductFile) {
      installation.BuildWithPacker(MakePlusEdition(installation.work.path(), true));
      fs::permissions(installation.product / "qel.exe", fs::perms::owner_read | fs::perms::group_read);
    } else {
      const fs::path content = installation.work.path() / "zip-content";
      fs::create_directory(content);
      WriteHostFile(content / "readme.txt", "no container here");
      cod = MakeStepUpFile(installation.work.path(), content);
      fs::current_path(installation.product);
      WriteInstaller(cod);
    }

    Outcome outcome;
    outcome.frontEnd.Type("1\ry\r ");
    RunInstallerIn(installation.product, outcome);
    EXPECT_EQ(outcome.status, 1) << readOnlyProductFile;
    EXPECT_NE(ScreenCharacters(outcome.frontEnd.screensAtWait.back()).find("An error occurred"), std::string::npos);
    EXPECT_EQ(ReadHostFile(installation.product / "qel.exe"), "old program");
    EXPECT_EQ(ReadHostFile(installation.product / "qel.vrs"),
              std::string(settings::kDefaultVersionLine) + "\r\n");
    // After the end, beside whom to write to: what stopped the container, in
    // words that name the file. The read-only file is found before the
    // first record is written, and a rerun completes the upgrade once it is
    // writable; without a container there is nothing to rerun.
    const std::string cause = readOnlyProductFile
                                  ? "\nqel.exe is read-only and the upgrade replaces it: make it writable and run "
                                    "upgr62.exe again\n" + RerunLine()
                                  : "\n(The plus edition's files could not all be written: qel62pls.cab is not there.)";
    EXPECT_EQ(outcome.frontEnd.closing.text, UpgradeFailureMessage() + cause);
    EXPECT_TRUE(outcome.frontEnd.closing.failure);
  }
}

// The version line is written while the success box is shown: a run that
// ends there without a key (a closed window) has the plus line already.
TEST(UpgradeTest, TheVersionLineIsWrittenBeforeTheSuccessBoxWaits) {
  Installation installation;
  installation.BuildWithPacker(MakePlusEdition(installation.work.path(), true));
  Outcome outcome;
  outcome.frontEnd.Type("1\ry\r");  // no key for the success box: the run ends in the wait
  fs::current_path(installation.product);
  EXPECT_THROW(RunInstallerIn(installation.product, outcome), std::exception);
  EXPECT_NE(ScreenCharacters(outcome.frontEnd.screensAtWait.back()).find("Your QEL was upgraded"), std::string::npos);
  EXPECT_EQ(ReadHostFile(installation.product / "qel.vrs"), std::string(settings::kPlusVersionLine) + "\r\n");
}

// Product directories as they are found: links and pipes at the names of the
// temporaries, an archive left in upper case by a copy from a FAT disk.
TEST(UpgradeTest, LinksAndLeftoversAtTheTemporaryNamesAreReplacedNeverFollowed) {
  Installation installation;
  installation.BuildWithPacker(MakePlusEdition(installation.work.path(), true));
  const fs::path outside = installation.work.path() / "outside.zip";
  WriteHostFile(outside, "outside");
  const fs::path& product = installation.product;
  fs::create_symlink(outside, product / "qel62pls.zip");
  fs::create_hard_link(outside, product / "qel62pls.cab");
  fs::create_symlink(installation.work.path() / "nowhere", product / "qel62pls.cod");
  WriteHostFile(product / "QEL62PLS.ZIP.old", "unrelated");

  Outcome outcome;
  outcome.frontEnd.Type("1\ry\r ");
  RunInstallerIn(product, outcome);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(ReadHostFile(outside), "outside");
  EXPECT_FALSE(fs::exists(installation.work.path() / "nowhere"));
  EXPECT_EQ(ReadHostFile(product / "qel.exe"), "plus program");
  EXPECT_EQ(ReadHostFile(product / "qel.vrs"), std::string(settings::kPlusVersionLine) + "\r\n");
  EXPECT_EQ(ReadHostFile(product / "QEL62PLS.ZIP.old"), "unrelated");
}

TEST(UpgradeTest, AnArchiveLeftInUpperCaseIsUsedAndRemoved) {
  Installation installation;
  installation.BuildWithPacker(MakePlusEdition(installation.work.path(), true));
  WriteHostFile(installation.product / "QEL62PLS.ZIP", "left from an earlier attempt");
  Outcome outcome;
  outcome.frontEnd.Type("1\ry\r ");
  RunInstallerIn(installation.product, outcome);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(ReadHostFile(installation.product / "qel.exe"), "plus program");
  EXPECT_FALSE(fs::exists(installation.product / "QEL62PLS.ZIP"));
}

// Leaving from outside the screen (a terminal too small for it) at the
// question is the answer n.
TEST(UpgradeTest, AnsweringUpperCaseNOrLeavingAtTheQuestionEndsWithoutCreatingAnyFile) {
  for (const bool leave : {false, true}) {
    Installation installation;
    const std::set<std::string> before = FilesIn(installation.product);
    Outcome outcome;
    outcome.frontEnd.Type("1\r");
    if (leave) {
      outcome.frontEnd.Type("x");
      outcome.frontEnd.AskToLeave();
    } else {
      outcome.frontEnd.Type("N\r");
    }
    RunInstallerIn(installation.product, outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(FilesIn(installation.product), before);
    EXPECT_EQ(outcome.frontEnd.closing, ClosingMessage{});
  }
}

TEST(UpgradeTest, ARefusedAnswerAsksAgainWithTheLetterInTheField) {
  Installation installation;
  Outcome outcome;
  // x is refused; in the next round the field is full, so y beeps until
  // Backspace makes room.
  outcome.frontEnd.Type("1\rx\ry\bn\r");
  RunInstallerIn(installation.product, outcome);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.frontEnd.beeps, 1);
  // Waits: the menu digit and Enter (2), the first round's x and Enter (2),
  // then the second round starts with x in the field and the block after it.
  const ScreenImage& secondRound = outcome.frontEnd.screensAtWait.at(4);
  EXPECT_EQ(CellAt(secondRound, 15, 40), 'x');
  EXPECT_EQ(static_cast<unsigned char>(CellAt(secondRound, 15, 41)), 219);
}

TEST(UpgradeTest, FunctionKeysTypeTheirStringsIntoTheAnswerField) {
  Installation installation;
  Outcome outcome;
  outcome.frontEnd.Type("1\r");
  outcome.frontEnd.PressExtended(scan::kF1);
  outcome.frontEnd.Type("\r\b");
  outcome.frontEnd.PressExtended(scan::kF1 + 1);
  outcome.frontEnd.Type("\r\bn\r");
  RunInstallerIn(installation.product, outcome);
  EXPECT_EQ(outcome.status, 0);
  const auto& waits = outcome.frontEnd.screensAtWait;
  // After F1: "\" in the field; after F2 in the next round: "~".
  EXPECT_EQ(CellAt(waits.at(3), 15, 40), '\\');
  EXPECT_EQ(CellAt(waits.at(6), 15, 40), '~');
}


// The numbers support reads in a report: fixed once given (docs/error_positions.md).
TEST(ProgramStepsTest, EveryStepKeepsItsNumber) {
  const std::pair<ProgramStep, int> pinned[] = {
      {ProgramStep::kReadVersionFile, 1010},  {ProgramStep::kDrawFirstScreen, 1020},
      {ProgramStep::kReadMenuChoice, 1030},   {ProgramStep::kAskDiskSpace, 1110},
      {ProgramStep::kHoldProductDirectory, 1115}, {ProgramStep::kMeasureRoom, 1117},
      {ProgramStep::kOpenInstaller, 1120},    {ProgramStep::kShowProgressBox, 1130},
      {ProgramStep::kOpenStepUpFile, 1140},   {ProgramStep::kOpenArchive, 1150},
      {ProgramStep::kDecodeStepUpFile, 1160}, {ProgramStep::kFinishArchive, 1170},
      {ProgramStep::kRemoveProgressBox, 1180}, {ProgramStep::kRunExtractor, 1190},
      {ProgramStep::kProveContainer, 1195},   {ProgramStep::kExtractContainer, 1200}, {ProgramStep::kCheckMarker, 1210},
      {ProgramStep::kShowFailure, 1220},      {ProgramStep::kDeleteContainer, 1230},
      {ProgramStep::kDeleteStepUpFile, 1240}, {ProgramStep::kDeleteArchive, 1250},
      {ProgramStep::kShowSuccess, 1260},      {ProgramStep::kWriteVersionLine, 1270},
      {ProgramStep::kEndProgram, 1280},
  };
  ASSERT_EQ(std::size(pinned), program_steps::kNumbers.size()) << "a step without a pinned number";
  for (const auto& [step, number] : pinned) EXPECT_EQ(static_cast<int>(step), number);
}

// Each failing open names its own step, however alike the service's failure.
TEST(UpgradeTest, TwoDifferentFailingOpensGiveTwoDifferentPositions) {
  const struct {
    const char* what;
    void (*spoil)(const fs::path& product);
    const char* keys;
    const char* report;
  } cases[] = {
      {"qel.vrs that cannot be opened at start-up",
       [](const fs::path& product) {
         fs::remove(product / "qel.vrs");
         fs::create_directory(product / "qel.vrs");
       },
       "", "Error 75 at pgm-ctr: 1010"},
      {"upgr62.exe missing", [](const fs::path& product) { fs::remove(product / "upgr62.exe"); }, "1\ry\r",
       "Error 53 at pgm-ctr: 1120"},
      {"qel62pls.zip that cannot be replaced",
       [](const fs::path& product) { fs::create_directories(product / "qel62pls.zip" / "in"); }, "1\ry\r",
       "Error 75 at pgm-ctr: 1150"},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.BuildWithPacker(MakePlusEdition(installation.work.path(), true));
    c.spoil(installation.product);
    Outcome outcome;
    outcome.frontEnd.Type(c.keys);
    RunInstallerIn(installation.product, outcome);
    const std::string& closing = outcome.frontEnd.closing.text;
    EXPECT_EQ(closing.substr(0, closing.find('\n')), c.report) << c.what << ": " << closing;
  }
}

// qel.vrs is written as soon as the success box shows; a failure there is
// reported only once the user has read the box and pressed the key.
TEST(UpgradeTest, AnErrorWhileTheSuccessBoxIsShownIsReportedAfterItsKey) {
  Installation installation;
  installation.BuildWithPacker(MakePlusEdition(installation.work.path(), true));
  fs::permissions(installation.product / "qel.vrs", fs::perms::owner_read | fs::perms::group_read);
  Outcome outcome;
  outcome.frontEnd.Type("1\ry\r ");
  RunInstallerIn(installation.product, outcome);
  EXPECT_EQ(outcome.status, kPathFileAccess);
  const auto& waits = outcome.frontEnd.screensAtWait;
  ASSERT_EQ(waits.size(), 5u);
  test::ExpectScreenMatches("installer_success", waits[4]);
  EXPECT_EQ(outcome.frontEnd.KeysLeft(), 0u) << "the run ended without the key";
  const std::string last = ScreenCharacters(outcome.frontEnd.lastFrame);
  EXPECT_EQ(last.find("Press a key"), std::string::npos) << "the report was drawn over the box";
  EXPECT_NE(last.find("Error 75 at pgm-ctr: 1270"), std::string::npos);
  EXPECT_EQ(outcome.frontEnd.closing.text.rfind("Error 75 at pgm-ctr: 1270", 0), 0u);
}

}  // namespace
}  // namespace qel
