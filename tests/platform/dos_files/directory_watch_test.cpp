// A watched or listed directory answers look-ups of names that match but for
// case without reading its entries, so it must follow every change, whoever
// makes it: the program, the host directly, another program it ran, or a
// directory put in another's place. Each test runs on a watched directory
// (where the host allows) and on one that is only listed, as on a network
// file system.
#include "platform/dos_files/posix/directory_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/command/command.h"
#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/host_names.h"
#include "platform/dos_files/files.h"
#include "platform/dos_files/posix/directory_watch_state.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::WriteHostFile;

enum class Following { kWatched, kListed };

class DirectoryWatchTest : public ::testing::TestWithParam<Following> {
 protected:
  // Each test's machine starts with no watch or listing of its own.
  void SetUp() override {
    if (GetParam() == Following::kListed) CurrentDirectoryWatches().unusable = true;
    fs::create_directory("data");
    // The first look-up watches or lists the directory.
    ASSERT_EQ(FindEntry("data", "qel.vrs"), std::nullopt);
    known = !DirectoryMayHoldName("data", "qel.vrs");
  }

  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
  bool known = false;  // the entries are known without reading them
};

INSTANTIATE_TEST_SUITE_P(WatchedAndListed, DirectoryWatchTest,
                         ::testing::Values(Following::kWatched, Following::kListed),
                         [](const auto& test) { return test.param == Following::kWatched ? "Watched" : "Listed"; });

TEST_P(DirectoryWatchTest, AnAbsentNameIsCertainlyAbsentAndAPresentOneMaybePresent) {
  if (!known) GTEST_SKIP() << "this file system cannot be watched; every look-up reads the directory";
  WriteHostFile("data/Report.TXT", "r");
  EXPECT_TRUE(DirectoryMayHoldName("data", "REPORT.txt"));
  EXPECT_FALSE(DirectoryMayHoldName("data", "report.tx"));
  EXPECT_FALSE(DirectoryMayHoldName("data", "qel.vrs"));
}

// Every way an entry can come, go or change its name, made by the host behind
// the program's back, between two look-ups of the same name.
TEST_P(DirectoryWatchTest, LookUpsFollowEveryChangeOfTheDirectory) {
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

TEST_P(DirectoryWatchTest, OfTwoNamesThatDifferInCaseTheOneLeftIsFound) {
  WriteHostFile("data/A.TXT", "1");
  WriteHostFile("data/a.txt", "2");
  EXPECT_EQ(FindEntry("data", "A.tXt"), "A.TXT");
  fs::remove("data/A.TXT");
  EXPECT_EQ(FindEntry("data", "A.tXt"), "a.txt");
}

TEST_P(DirectoryWatchTest, ADirectoryPutInAnothersPlaceIsReadAfresh) {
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

TEST_P(DirectoryWatchTest, FilesWrittenByTheProgramAreFoundByAnyCase) {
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
TEST_P(DirectoryWatchTest, AChildAfterAForkStillFindsWhatAppeared) {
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
TEST_P(DirectoryWatchTest, MachinesNeitherShareNorInheritWhatTheyLearnt) {
  if (!known) GTEST_SKIP() << "this file system cannot be watched; every look-up reads the directory";
  {
    ScriptedFrontEnd innerFrontEnd;
    MachineScope inner(innerFrontEnd);
    CurrentDirectoryWatches().unusable = GetParam() == Following::kListed;
    EXPECT_EQ(FindEntry("data", "qel.vrs"), std::nullopt);
    WriteHostFile("data/QEL.VRS", "v");
    EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS") << "the inner machine";
  }
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS") << "the outer machine missed a change";
  fs::remove("data/QEL.VRS");
  ScriptedFrontEnd nextFrontEnd;
  MachineScope next(nextFrontEnd);
  CurrentDirectoryWatches().unusable = GetParam() == Following::kListed;
  EXPECT_EQ(FindEntry("data", "qel.vrs"), std::nullopt) << "a later machine";
  WriteHostFile("data/Qel.Vrs", "again");
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "Qel.Vrs") << "a later machine";
}

// A listed directory is read once and then kept up to date by the program's
// own changes; it is read again only when the directory changed otherwise or
// its trust ran out.
class DirectoryListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentDirectoryWatches().unusable = true;
    fs::create_directory("data");
    ASSERT_FALSE(DirectoryMayHoldName("data", "qel.vrs"));
    ASSERT_EQ(CurrentDirectoryWatches().listed, 1u);
  }
  WatchedDirectory& Listing() { return CurrentDirectoryWatches().directories.front(); }

  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(DirectoryListingTest, TheProgramsOwnChangesKeepTheListingWithoutReadingItAgain) {
  const auto firstRead = Listing().readAt;
  for (int i = 0; i < 200; ++i) {
    OpenReplacement("data\\file" + std::to_string(i) + ".hlp", 1);
    CommitReplacement(1);
    CloseFile(1);
  }
  MakeDirectory("data\\Sub");
  OpenFile("data\\log.txt", FileMode::kOutput, 2);
  CloseFile(2);
  DeleteFiles("data\\file1?.hlp");
  EXPECT_EQ(FindEntry("data", "FILE150.HLP"), "file150.hlp");
  EXPECT_EQ(FindEntry("data", "SUB"), "Sub");
  EXPECT_EQ(FindEntry("data", "LOG.TXT"), "log.txt");
  EXPECT_EQ(FindEntry("data", "FILE12.HLP"), std::nullopt);
  EXPECT_FALSE(DirectoryMayHoldName("data", "file200.hlp"));
  ASSERT_EQ(CurrentDirectoryWatches().listed, 1u);
  EXPECT_EQ(Listing().readAt, firstRead) << "the listing was read again during the program's own writes";
}

// A file the program replaces by its exact name needs no look-up first; a
// change made by another program just before must not be covered up by the
// directory's stamp after the program's own change.
TEST_F(DirectoryListingTest, AChangeOfAnotherProgramJustBeforeAnOwnChangeIsNotCoveredUp) {
  for (int round = 0; round < 2; ++round) {
    OpenReplacement("data\\old.txt", 1);
    CommitReplacement(1);
    CloseFile(1);
  }
  WriteHostFile("data/QEL.VRS", "from elsewhere");
  OpenReplacement("data\\old.txt", 1);
  CommitReplacement(1);
  CloseFile(1);
  EXPECT_TRUE(DirectoryMayHoldName("data", "qel.vrs"));
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS");
}

// Another machine's change within the same tick of the clock as one of the
// program's own leaves the directory's stamp as the program noted it; the
// listing's trust bounds how long the change goes unseen.
TEST_F(DirectoryListingTest, AChangeTheStampDoesNotShowIsSeenOnceTheTrustRunsOut) {
  WriteHostFile("data/QEL.VRS", "from elsewhere");
  struct stat info {};
  ASSERT_EQ(stat("data", &info), 0);
  Listing().stamp = {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size, info.st_nlink};
  EXPECT_FALSE(DirectoryMayHoldName("data", "qel.vrs")) << "the stamp alone decides while the listing is trusted";

  Listing().readAt -= Listing().trustedFor;
  EXPECT_EQ(FindEntry("data", "qel.vrs"), "QEL.VRS");
}

TEST_F(DirectoryListingTest, WhatAnotherProgramRunByThisOneWroteIsFound) {
  fs::create_directory("bin");
  WriteHostFile("bin/unpack", "#!/bin/sh\necho m > data/QEL.MGM\n");
  fs::permissions("bin/unpack", fs::perms::owner_all);
  // Its change may fall in the tick of the program's last own change.
  OpenReplacement("data\\qel62pls.cab", 1);
  CommitReplacement(1);
  CloseFile(1);
  ASSERT_EQ(RunCommand("bin\\unpack"), 0);
  EXPECT_EQ(CurrentDirectoryWatches().listed, 0u) << "listings outlived another program's run";
  EXPECT_EQ(FindEntry("data", "qel.mgm"), "QEL.MGM");
}

}  // namespace
}  // namespace qel
