// pkunzip.exe run by the superuser in a folder that another user owns: that
// user can plant symbolic links and rename anything of the folder while the
// run goes on, and must not make the run write anywhere else.
// - New files and directories get the folder's owner, as the installer's do.
// - A link planted in the tree is refused by name; one on the command line is
//   followed only where it is the superuser's own.
// - A level of the tree swapped for a link to another folder again and again
//   (renameat2 with RENAME_EXCHANGE), for 30 runs: nothing outside changes.
// Skipped where the tests do not run as the superuser.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/zip_builder.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// The user whose folder it is: numbers no account of this machine need have.
constexpr uid_t kUser = 1234;
constexpr gid_t kGroup = 2345;

ProcessResult Pkunzip(const std::vector<std::string>& arguments, const fs::path& directory) {
  return RunProcess(KitProgram("pkunzip.exe"), arguments, directory);
}

std::string OwnerOf(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
}

// A file and its bytes for each entry below outside/, to find any change.
std::vector<std::string> Snapshot(const fs::path& root) {
  std::vector<std::string> seen;
  for (const std::string& name : ListTree(root)) {
    seen.push_back(name);
    if (name.back() != '/' && !fs::is_symlink(root / name)) seen.push_back(ReadHostFile(root / name));
  }
  return seen;
}

class PkunzipSuperuserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the run must be the superuser's";
    // The user must reach the folder through the scratch directory.
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory("outside");
    WriteHostFile("outside/untouched.txt", "the superuser's own file\n");
    before_ = Snapshot("outside");
    MakeProduct();
  }

  void MakeProduct() {
    fs::remove_all("product");
    fs::create_directory("product");
    ASSERT_EQ(chown("product", kUser, kGroup), 0);
  }

  // A link of the user's in the folder.
  static void PlantLink(const fs::path& target, const fs::path& link) {
    fs::create_directory_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), kUser, kGroup), 0);
  }

  void ExpectOutsideUntouched() { EXPECT_EQ(Snapshot("outside"), before_); }

  ScratchDir scratch_;
  std::vector<std::string> before_;
};

TEST_F(PkunzipSuperuserTest, NewFilesAndDirectoriesGetTheFoldersOwner) {
  WriteHostFile("product/qel.hlp", "old help");
  ASSERT_EQ(chown("product/qel.hlp", kUser, kGroup), 0);
  WriteHostFile("test.zip", BuildRawZip({{"qel.hlp", "new help"},
                                         {"qel62pls.cab", "container"},
                                         {"reports/", "", 040755},
                                         {"data/deep/currency.dat", "rates"}}));

  const ProcessResult run = Pkunzip({"-o", "../test.zip"}, "product");

  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* name : {"qel.hlp", "qel62pls.cab", "reports", "data", "data/deep", "data/deep/currency.dat"})
    EXPECT_EQ(OwnerOf(fs::path("product") / name), "1234:2345") << name;
  EXPECT_EQ(ReadHostFile("product/qel.hlp"), "new help");

  // In a folder of the superuser's own, the files stay the superuser's.
  fs::create_directory("own");
  ASSERT_EQ(Pkunzip({"-o", "../test.zip"}, "own").status, 0);
  EXPECT_EQ(OwnerOf("own/data/deep/currency.dat"), "0:0");
}

TEST_F(PkunzipSuperuserTest, ALinkPlantedInTheTreeIsRefusedByName) {
  PlantLink("../outside", "product/data");
  WriteHostFile("test.zip", BuildRawZip({{"data/untouched.txt", "overwritten"}, {"data/new.dat", "x"}, {"qel.mgm", "m"}}));

  const ProcessResult run = Pkunzip({"-o", "../test.zip"}, "product");

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"data/untouched.txt\" not extracted: its path leads through the symbolic link \"data\"; "
                         "the archive may be hostile"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadHostFile("product/qel.mgm"), "m");
  ExpectOutsideUntouched();
}

struct CommandLineLink {
  const char* label;
  bool usersLink;        // the link belongs to the user, else to the superuser
  bool linksTheArchive;  // else the target directory
  int status;
};

void PrintTo(const CommandLineLink& c, std::ostream* out) { *out << c.label; }

class PkunzipSuperuserLinkTest : public PkunzipSuperuserTest,
                                 public ::testing::WithParamInterface<CommandLineLink> {};

TEST_P(PkunzipSuperuserLinkTest, IsFollowedOnlyWhereItIsTheSuperusersOwn) {
  const CommandLineLink& c = GetParam();
  WriteHostFile("outside/test.zip", BuildRawZip({{"qel.mgm", "marker"}}));
  before_ = Snapshot("outside");
  fs::create_symlink(c.linksTheArchive ? "../outside/test.zip" : "../outside", "product/link");
  if (c.usersLink) {
    ASSERT_EQ(lchown("product/link", kUser, kGroup), 0);
  }

  const ProcessResult run = c.linksTheArchive ? Pkunzip({"-o", "product/link", "product"}, scratch_.path())
                                              : Pkunzip({"-o", "outside/test.zip", "product/link"}, scratch_.path());

  EXPECT_EQ(run.status, c.status) << run.err;
  if (c.usersLink) {
    const std::string named = c.linksTheArchive ? "the archive \"product/link\" cannot be opened: "
                                                : "the target directory \"product/link\" cannot be opened: ";
    EXPECT_NE(run.err.find(named + "its path leads through the symbolic link \"product/link\" of user 1234"),
              std::string::npos)
        << run.err;
    ExpectOutsideUntouched();
  } else if (c.linksTheArchive) {
    EXPECT_EQ(ReadHostFile("product/qel.mgm"), "marker");
  } else {
    EXPECT_EQ(ReadHostFile("outside/qel.mgm"), "marker");
  }
}

INSTANTIATE_TEST_SUITE_P(Links, PkunzipSuperuserLinkTest,
                         ::testing::Values(CommandLineLink{"UsersLinkToTheTarget", true, false, 1},
                                           CommandLineLink{"UsersLinkToTheArchive", true, true, 3},
                                           CommandLineLink{"OwnLinkToTheTarget", false, false, 0},
                                           CommandLineLink{"OwnLinkToTheArchive", false, true, 0}),
                         [](const auto& param) { return std::string(param.param.label); });

// The user, in a child of its own: swaps each level of the tree with a link
// to outside/ (made beside it) and back, as fast as it can, until killed.
pid_t StartSwapping(const fs::path& product, const fs::path& outside) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (setgid(kGroup) != 0 || setuid(kUser) != 0) _exit(1);
  const std::vector<fs::path> levels = {product / "tree", product / "tree/a", product / "tree/a/b"};
  for (;;) {
    for (const fs::path& level : levels) {
      const fs::path bait = level.parent_path() / "bait";
      symlink(outside.c_str(), bait.c_str());
      renameat2(AT_FDCWD, level.c_str(), AT_FDCWD, bait.c_str(), RENAME_EXCHANGE);
      renameat2(AT_FDCWD, level.c_str(), AT_FDCWD, bait.c_str(), RENAME_EXCHANGE);
    }
  }
}

TEST_F(PkunzipSuperuserTest, ALevelSwappedForALinkDuringTheRunRedirectsNothing) {
  std::vector<RawZipEntry> entries;
  for (int i = 0; i < 150; ++i) {
    for (const char* level : {"tree/", "tree/a/", "tree/a/b/"})
      entries.push_back({std::string(level) + "f" + std::to_string(i) + ".txt", "entry " + std::to_string(i) + "\n"});
  }
  entries.push_back({"tree/untouched.txt", "overwritten"});
  WriteHostFile("test.zip", BuildRawZip(entries));
  int refusedRuns = 0;
  for (int run = 0; run < 30; ++run) {
    MakeProduct();
    const pid_t swapper = StartSwapping(scratch_.path() / "product", scratch_.path() / "outside");
    ASSERT_GT(swapper, 0);
    const ProcessResult result = Pkunzip({"-o", "../test.zip"}, "product");
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_TRUE(result.status == 0 || result.status == 1) << result.err;
    if (result.status == 1) ++refusedRuns;
    ExpectOutsideUntouched();
    if (HasFailure()) break;
  }
  // The swaps do meet the extractor: some entries find a link on their way.
  EXPECT_GT(refusedRuns, 0);
}

}  // namespace
}  // namespace qel::test
