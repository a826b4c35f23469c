// A watched directory answers look-ups of names that match but for case
// without reading its entries, so it must follow every change, whoever makes
// it: the program, the host directly, or a directory put in another's place.
#include "platform/directory_watch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos_names.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::WriteHostFile;

class DirectoryWatchTest : public ::testing::Test {
 protected:
  // Each test's machine starts with no watch of its own.
  void SetUp() override {
    fs::create_directory("data");
    // The first look-up watches the directory (where the host allows it).
    ASSERT_EQ(FindEntry("data", "qel.vrs"), std::nullopt);
    watched = !DirectoryMayHoldName("data", "qel.vrs");
  }

  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
  bool watched = false;
};

TEST_F(DirectoryWatchTest, AnAbsentNameIsCertainlyAbsentAndAPresentOneMaybePresent) {
  if (!watched) GTEST_SKIP() << "this file system cannot be watched; every look-up reads the directory";
  WriteHostFile("data/Report.TXT", "r");
  EXPECT_TRUE(DirectoryMayHoldName("data", "REPORT.txt"));
  EXPECT_FALSE(DirectoryMayHoldName("data", "report.tx"));
  EXPECT_FALSE(DirectoryMayHoldName("data", "qel.vrs"));
}

// Every way an entry can come, go or change its name, made by the host behind
// the program's back, between two look-ups of the same name.
TEST_F(DirectoryWatchTest, LookUpsFollowEveryChangeOfTheDirectory) {
  WriteHostFile("data/QEL.VRS", "v");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS") << "a file created";

  fs::rename("data/QEL.VRS", "data/Qel.Vrs");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "Qel.Vrs") << "a file renamed in its directory";

  fs::rename("data/Qel.Vrs", "elsewhere.vrs");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), std::nullopt) << "a file moved out";

  fs::rename("elsewhere.vrs", "data/QeL.vRs");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "QeL.vRs") << "a file moved in";

  fs::remove("data/QeL.vRs");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), std::nullopt) << "a file deleted";

  fs::create_directory("data/QEL.VRS");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS") << "a directory made";
}

TEST_F(DirectoryWatchTest, OfTwoNamesThatDifferInCaseTheOneLeftIsFound) {
  WriteHostFile("data/A.TXT", "1");
  WriteHostFile("data/a.txt", "2");
  EXPECT_EQ(FindEntry("data", "A.tXt"), "A.TXT");
  fs::remove("data/A.TXT");
  EXPECT_EQ(FindEntry("data", "A.tXt"), "a.txt");
}

TEST_F(DirectoryWatchTest, ADirectoryPutInAnothersPlaceIsReadAfresh) {
  fs::rename("data", "old");
  fs::create_directory("data");
  WriteHostFile("data/QEL.VRS", "new");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS");

  fs::remove_all("data");
  fs::create_directory("data");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), std::nullopt);
  WriteHostFile("data/Qel.vrs", "again");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "Qel.vrs");
}

TEST_F(DirectoryWatchTest, FilesWrittenByTheProgramAreFoundByAnyCase) {
  for (int i = 0; i < 300; ++i) {
    const std::string name = "data\\file" + std::to_string(i) + ".hlp";
    OpenReplacement(name, 1);
    CommitReplacement(1);
    CloseFile(1);
  }
  for (int i = 0; i < 300; i += 37) {
    EXPECT_EQ(FindEntry("data", "FILE" + std::to_string(i) + ".HLP"), "file" + std::to_string(i) + ".hlp");
  }
  EXPECT_EQ(FindEntry("data", "file300.hlp"), std::nullopt);
}

// A child after a fork shares the parent's watch; it must neither take the
// parent's reports nor trust what it cannot follow.
TEST_F(DirectoryWatchTest, AChildAfterAForkStillFindsWhatAppeared) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriteHostFile("data/QEL.VRS", "child");
    _exit(FindEntry("data", "qel.vrs") == std::optional<std::string>("QEL.VRS") ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not find the file";
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS") << "the parent did not learn of it";
}

// Each machine follows its directories through a watch of its own, also
// while another machine lives beside it or one came and went before it.
TEST_F(DirectoryWatchTest, MachinesNeitherShareNorInheritWhatTheyLearnt) {
  if (!watched) GTEST_SKIP() << "this file system cannot be watched; every look-up reads the directory";
  {
    ScriptedFrontEnd innerFrontEnd;
    MachineScope inner(innerFrontEnd);
    EXPECT_EQ(FindEntry("data", "qel.vrs"), std::nullopt);
    WriteHostFile("data/QEL.VRS", "v");
    EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS") << "the inner machine";
  }
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS") << "the outer machine missed a change";
  fs::remove("data/QEL.VRS");
  ScriptedFrontEnd nextFrontEnd;
  MachineScope next(nextFrontEnd);
  EXPECT_EQ(FindEntry("data", "qel.vrs"), std::nullopt) << "a later machine";
  WriteHostFile("data/Qel.Vrs", "again");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "Qel.Vrs") << "a later machine";
}

}  // namespace
}  // namespace qel
