// Writes stay in the product directory: nothing renamed or swapped during a
// run redirects one, and a run as the superuser follows no symbolic link of
// another user (the way an owner of the product directory could lead it to
// any directory of the system).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_files/directories.h"
#include "platform/dos_files/files.h"
#include "platform/errors/run_time_error.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/case_names.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::ListTree;
using test::ReadHostFile;
using test::WriteHostFile;
using test::PrintTo;

constexpr uid_t kOtherUser = 65534;  // nobody

void WriteBinary(int number, std::string_view text) {
  WriteBytes(number, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A product directory (the current one) and a directory outside it that
// holds a file of its own.
class ConfinedWritesTest : public ::testing::Test {
 protected:
  ConfinedWritesTest() {
    fs::create_directory("product");
    fs::create_directory("outside");
    WriteHostFile("outside/currency.dat", "outside's own");
    fs::current_path("product");
  }
  ~ConfinedWritesTest() override { fs::current_path(scratch.path()); }

  std::vector<std::string> Outside() const { return ListTree(scratch.path() / "outside"); }
  bool OutsideUntouched() const {
    return Outside() == std::vector<std::string>{"currency.dat"} &&
           ReadHostFile(scratch.path() / "outside/currency.dat") == "outside's own";
  }

  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(ConfinedWritesTest, AFolderSwappedForALinkAfterTheOpenKeepsTheWriteInTheFolder) {
  fs::create_directory("reports");
  OpenReplacement("reports\\dues.rpt", 1);
  WriteBinary(1, "new dues");
  // The owner of the product swaps the folder for a link to a directory
  // outside while the file is being written.
  fs::rename("reports", "reports.moved");
  fs::create_directory_symlink("../outside", "reports");
  CommitReplacement(1);
  EXPECT_EQ(ReadHostFile("reports.moved/dues.rpt"), "new dues") << "the file goes into the folder it was begun in";
  EXPECT_EQ(Outside(), std::vector<std::string>{"currency.dat"});
  EXPECT_EQ(ReadHostFile("../outside/currency.dat"), "outside's own");
}

// What the services do on "data\..." where data is a link to the directory
// outside.
struct ThroughALink {
  const char* name;
  std::function<void()> write;
};

class ALinkOfAnotherUserTest : public ConfinedWritesTest, public ::testing::WithParamInterface<ThroughALink> {};

TEST_P(ALinkOfAnotherUserTest, IsNeverFollowedByTheSuperuser) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user can be made by the superuser only";
  fs::create_directory_symlink("../outside", "data");
  ASSERT_EQ(lchown("data", kOtherUser, kOtherUser), 0);
  try {
    GetParam().write();
    ADD_FAILURE() << "the write went through the link of another user";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), kPathFileAccess);
    EXPECT_NE(error.detail().find("symbolic link data,"), std::string::npos) << error.detail();
    EXPECT_NE(error.detail().find("another user"), std::string::npos) << error.detail();
  }
  CloseAllFiles();
  EXPECT_TRUE(OutsideUntouched());
}

TEST_P(ALinkOfAnotherUserTest, IsFollowedWhereItIsTheRunsOwn) {
  // The user's own layout: a folder linked elsewhere by the user who runs
  // the upgrade is followed, as ever.
  fs::create_directory_symlink("../outside", "data");
  EXPECT_NO_THROW(GetParam().write());
  CloseAllFiles();
  EXPECT_FALSE(OutsideUntouched()) << "nothing was written through the user's link";
}

INSTANTIATE_TEST_SUITE_P(Writes, ALinkOfAnotherUserTest,
                         ::testing::Values(
                             ThroughALink{"Replacing", [] {
                                            OpenReplacement("data\\currency.dat", 1);
                                            WriteBinary(1, "plus");
                                            CommitReplacement(1);
                                          }},
                             ThroughALink{"WritingAFile", [] {
                                            OpenFile("data\\log.txt", FileMode::kOutput, 1);
                                            WriteText(1, "log");
                                            CloseFile(1);
                                          }},
                             ThroughALink{"MakingADirectory", [] { MakeDirectory("data\\sub"); }},
                             ThroughALink{"Deleting", [] { DeleteFiles("data\\*.dat"); }}),
                         test::NameFromMember<&ThroughALink::name>{});

TEST_F(ConfinedWritesTest, AFileLinkOfAnotherUserIsNeitherWrittenThroughNorReplacedByTheSuperuser) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user can be made by the superuser only";
  fs::create_symlink("../outside/currency.dat", "qel.log");
  ASSERT_EQ(lchown("qel.log", kOtherUser, kOtherUser), 0);
  try {
    OpenFile("qel.log", FileMode::kAppend, 1);
    ADD_FAILURE() << "the open went through the link of another user";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), kPathFileAccess);
    EXPECT_NE(error.detail().find("another user"), std::string::npos) << error.detail();
  }
  // A replacement takes the place of the link, as of any link.
  OpenReplacement("qel.log", 2);
  WriteBinary(2, "new log");
  CommitReplacement(2);
  EXPECT_FALSE(fs::is_symlink("qel.log"));
  EXPECT_EQ(ReadHostFile("qel.log"), "new log");
  EXPECT_EQ(ReadHostFile("../outside/currency.dat"), "outside's own");
}

TEST_F(ConfinedWritesTest, ANewDirectoryInAFolderOfAnotherUserIsGivenAwayAsItselfOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser gives new entries to another user";
  fs::create_directory("shared");
  ASSERT_EQ(chown("shared", kOtherUser, kOtherUser), 0);
  MakeDirectory("shared\\reports");
  struct stat made {};
  ASSERT_EQ(lstat("shared/reports", &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_uid, kOtherUser) << "the directory's owner";
  struct stat outside {};
  ASSERT_EQ(stat("../outside", &outside), 0);
  EXPECT_EQ(outside.st_uid, 0u);
}

}  // namespace
}  // namespace qel
