// Whom the files of an upgraded product belong to, and two upgrades at once.
//
// - A run as the superuser (with sudo) in a product of another user, on a
//   tmpfs of a private mount namespace: replaced files keep their owners and
//   modes, new files and directories get the product folder's owner.
// - A run as a user in a product where another user's file stands: that file
//   is read-only to the user (whatever its mode bits say) and is kept.
// - Two installers in one directory: the second stops at its first write with
//   error 75 and says why, having written nothing; the first upgrades.
#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "hostile/field_kit.h"
#include "hostile/guarded_product.h"
#include "support/golden_screen.h"
#include "support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// The user whose product it is: numbers no account of this machine need have.
constexpr uid_t kUser = 1234;
constexpr gid_t kGroup = 2345;

std::string Owner(const struct stat& info) {
  return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
}

void GiveTree(const fs::path& root, uid_t user, gid_t group) {
  lchown(root.c_str(), user, group);
  for (const auto& entry : fs::recursive_directory_iterator(root)) lchown(entry.path().c_str(), user, group);
}

class OwnersAndParallelRunsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("COMSPEC");  // the extractor runs through the built-in command runner
    installer_ = FieldKitInstaller();
  }
  void SetUp() override {
    ASSERT_FALSE(installer_.empty()) << "the packer could not build the installer";
  }
  static inline fs::path installer_;
  ScratchDir work;
};

TEST_F(OwnersAndParallelRunsTest, ASudoRunKeepsTheUsersOwnersAndModesAndGivesNewEntriesTheFoldersOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "the run must be the superuser's";
  const fs::path mountPoint = work.path() / "mnt";
  fs::create_directory(mountPoint);
  const fs::path installer = installer_;
  const RunOutcome outcome = RunInChild([&mountPoint, &installer] {
    alarm(60);
    RunOutcome failed;
    failed.report = "skip";
    // The product on a tmpfs of its own, seen by this child only.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755") != 0) {
      failed.report += std::string(": no private tmpfs: ") + std::strerror(errno);
      return failed;
    }
    const GuardedProduct layout = MakeGuardedProduct(mountPoint, DemoInstallation(), installer);
    GiveTree(layout.product, kUser, kGroup);
    const std::map<std::string, mode_t> modes = {{"qel.hlp", 0600}, {"qel.exe", 0640}, {"qel.vrs", 0644}};
    for (const auto& [name, mode] : modes) chmod((layout.product / name).c_str(), mode);
    umask(022);
    RunOutcome run = RunUpgradeIn(layout.product);
    // Every entry of the product is the user's; the replaced ones have their modes.
    for (const auto& entry : fs::recursive_directory_iterator(layout.product)) {
      struct stat info {};
      lstat(entry.path().c_str(), &info);
      const std::string relative = fs::relative(entry.path(), layout.product).string();
      if (info.st_uid != kUser || info.st_gid != kGroup) run.report += relative + " is " + Owner(info) + "; ";
      if (const auto mode = modes.find(relative); mode != modes.end() && (info.st_mode & 07777) != mode->second) {
        run.report += relative + " has mode " + std::to_string(info.st_mode & 07777) + "; ";
      }
    }
    for (const char* made : {"reports", "reports/dues.rpt", "qel.mgm", "pkunzip.exe", "data/currency.dat"}) {
      if (!fs::exists(layout.product / made)) run.report += std::string(made) + " is missing; ";
    }
    struct stat guard {};
    lstat((layout.guard / "guard.txt").c_str(), &guard);
    if (guard.st_uid != 0) run.report += "the guard's file changed owner; ";
    return run;
  });
  if (outcome.report.starts_with("skip")) GTEST_SKIP() << outcome.report;
  EXPECT_EQ(outcome.status, 0) << outcome.report;
  EXPECT_EQ(EndingName(outcome.ending), std::string(EndingName(Ending::kSuccessBox)));
  EXPECT_EQ(outcome.report, "");
}

TEST_F(OwnersAndParallelRunsTest, AFileOfAnotherUserIsReadOnlyToTheUserWhateverItsModeBits) {
  if (geteuid() != 0) GTEST_SKIP() << "the test must make files of two users";
  const GuardedProduct layout = MakeGuardedProduct(work.path(), DemoInstallation(), installer_);
  GiveTree(layout.product, kUser, kGroup);
  chmod(work.path().c_str(), 0755);  // the user reaches the product
  const fs::path qelExe = layout.product / "qel.exe";
  lchown(qelExe.c_str(), 0, 0);  // root's file, 644: write bits, but not for the user
  const std::string oldBytes = ReadHostFile(qelExe);
  const fs::path product = layout.product;
  const RunOutcome outcome = RunInChild([&product] {
    alarm(60);
    if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0) _exit(92);
    return RunUpgradeIn(product);
  });
  // The container's extraction stops at qel.exe, before the marker.
  EXPECT_EQ(outcome.status, 1) << outcome.report;
  EXPECT_EQ(EndingName(outcome.ending), std::string(EndingName(Ending::kFailureBox)));
  struct stat info {};
  ASSERT_EQ(lstat(qelExe.c_str(), &info), 0);
  EXPECT_EQ(Owner(info), "0:0");
  EXPECT_EQ(ReadHostFile(qelExe), oldBytes);
  EXPECT_EQ(ReadHostFile(layout.product / "qel.vrs"), OldVersionFileBytes());
}

// Holds the run at its progress box (after its first writes, while it
// decodes) until the test lets it go on.
class HeldFrontEnd : public ScriptedFrontEnd {
 public:
  HeldFrontEnd(int tell, int wait) : tell_(tell), wait_(wait) {}
  void Present(const ScreenImage& image, bool urgent) override {
    ScriptedFrontEnd::Present(image, urgent);
    if (!held_ && ScreenText(image).find("Please Wait...") != std::string::npos) {
      held_ = true;
      char byte = 'h';
      if (write(tell_, &byte, 1) != 1) _exit(94);
      if (read(wait_, &byte, 1) != 1) _exit(95);
    }
  }

 private:
  int tell_;
  int wait_;
  bool held_ = false;
};

TEST_F(OwnersAndParallelRunsTest, OfTwoInstallersInOneDirectoryTheSecondStopsAtItsFirstWrite) {
  const GuardedProduct layout = MakeGuardedProduct(work.path(), DemoInstallation(), installer_);
  const Tree guardBefore = ReadTree(layout.guard);
  const Tree productBefore = ReadTree(layout.product);
  int held[2];
  int release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    alarm(60);
    close(held[0]);
    close(release[1]);
    HeldFrontEnd frontEnd(held[1], release[0]);
    _exit(RunUpgradeIn(layout.product, frontEnd).status);
  }
  close(held[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1) << "the first installer did not reach its progress box";
  const Tree whileTheFirstRuns = ReadTree(layout.product);

  const fs::path product = layout.product;
  const RunOutcome second = RunInChild([&product] {
    alarm(60);
    return RunUpgradeIn(product);
  });
  EXPECT_EQ(second.status, 75) << second.report;
  EXPECT_EQ(EndingName(second.ending), std::string(EndingName(Ending::kErrorReport)));
  EXPECT_TRUE(second.report.starts_with("Error 75 at pgm-ctr: ")) << second.report;
  EXPECT_NE(second.report.find("\nanother upgrade is running in this directory"), std::string::npos)
      << second.report;
  EXPECT_EQ(ReadTree(layout.product), whileTheFirstRuns) << "the second installer wrote into the product";

  ASSERT_EQ(write(release[1], "g", 1), 1);
  close(release[1]);
  int status = 0;
  waitpid(first, &status, 0);
  close(held[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const Tree productAfter = ReadTree(layout.product);
  TreeCheck check;
  check.temporariesMayRemain = false;
  for (const std::string& problem :
       TreeProblems(guardBefore, ReadTree(layout.guard), productBefore, productAfter, check)) {
    ADD_FAILURE() << problem;
  }
  EXPECT_EQ(FilesAtNewVersion(productAfter, DemoPlusEdition()).size(), DemoPlusEdition().size());
  EXPECT_EQ(ReadHostFile(layout.product / "qel.vrs"), NewVersionFileBytes());
}

}  // namespace
}  // namespace qel::test
