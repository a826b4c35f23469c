// Which temporaries a later run may remove: only leftovers that prove to be
// ones, never a live temporary (of this process, of another, of a process in
// another PID namespace whose number means nothing here) and never a user's
// file that merely has such a name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/posix/atomic_file.h"
#include "core/posix/temporary_mark.h"
#include "core/posix/write_all.h"
#include "support/leftover_temporary.h"
#include "support/scratch_dir.h"

namespace qel::posix {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;
using test::WriteHostFile;

constexpr TemporaryNaming kNaming{".test-", ".tmp"};

// The number of a process that has certainly ended: a child that was waited for.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

std::string ReadAll(int fd) {
  std::string text;
  char block[256];
  for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(got));
  return text;
}

// Opens a temporary for target, tells its path through `report` and keeps it
// open until `release` reaches its end; then ends without removing it, as a
// killed run does. Runs in the calling (child) process.
[[noreturn]] void KeepTemporaryUntilReleased(const std::string& target, int report, int release) {
  AtomicFile file;
  if (file.Open(AT_FDCWD, target, kNaming, 0644) != 0 || WriteAll(file.fd(), "part of a file") != 0) _exit(2);
  WriteAll(report, file.temporaryPath());
  close(report);
  char byte = 0;
  while (read(release, &byte, 1) > 0) {
  }
  _exit(0);  // no destructor runs: the temporary stays behind
}

std::string LeftoverOfAnEndedRun(const std::string& target) { return test::LeaveTemporaryAsAKilledRun(target, kNaming); }

class LeftoverTemporariesTest : public testing::Test {
 protected:
  test::ScratchDir scratch;
};

TEST_F(LeftoverTemporariesTest, ALeftoverIsRemovedAndEveryFileWithoutItsProofStays) {
  const std::string leftover = LeftoverOfAnEndedRun("qel.exe");
  ASSERT_FALSE(leftover.empty());
  ASSERT_TRUE(fs::exists(leftover));
  const std::string ended = std::to_string(EndedProcess());
  // A temporary of this process, in use.
  AtomicFile live;
  ASSERT_EQ(live.Open(AT_FDCWD, "qel.hlp", kNaming, 0644), 0);
  // A leftover with a second name is somebody's file too.
  const std::string linked = LeftoverOfAnEndedRun("qel.mgm");
  fs::create_hard_link(linked, "kept-link");
  // A leftover renamed to another temporary's name proves nothing under it.
  const std::string renamedFrom = LeftoverOfAnEndedRun("qel.cfg");
  const std::string renamed = ".test-" + ended + "-99.tmp";
  fs::rename(renamedFrom, renamed);
  const std::vector<std::string> userFiles = {
      ".test-" + ended + "-1.tmp",  // the name of a temporary of a run that is gone
      ".test-" + ended + "-27.tmp",
      "qel.exe",
  };
  for (const std::string& name : userFiles) WriteHostFile(name, "kept");
  fs::create_directory(".test-" + ended + "-2.tmp");
  fs::create_symlink(leftover, ".test-" + ended + "-3.tmp");

  EXPECT_EQ(RemoveStaleTemporaries(AT_FDCWD, "", kNaming), 1);
  EXPECT_FALSE(fs::exists(leftover));
  for (const std::string& name : userFiles) EXPECT_EQ(ReadHostFile(name), "kept") << name;
  EXPECT_TRUE(fs::exists(live.temporaryPath())) << "a live temporary was removed";
  EXPECT_TRUE(fs::exists(linked));
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_TRUE(fs::is_directory(".test-" + ended + "-2.tmp"));
  EXPECT_TRUE(fs::is_symlink(".test-" + ended + "-3.tmp"));
  ASSERT_EQ(live.Commit("qel.hlp"), 0);
  char mark[64];
  EXPECT_LT(getxattr("qel.hlp", "user.qel.temporary", mark, sizeof mark), 0)
      << "a file in its place keeps no mark of a temporary";
}

TEST_F(LeftoverTemporariesTest, ALeftoverInAFolderReachedThroughALinkStays) {
  fs::create_directory("user");
  fs::create_symlink("user", "linked");
  fs::create_directory("real");
  const std::string behindLink = LeftoverOfAnEndedRun("user/data.bin");
  const std::string inReal = LeftoverOfAnEndedRun("real/data.bin");
  ASSERT_FALSE(behindLink.empty());
  EXPECT_EQ(RemoveStaleTemporaries(AT_FDCWD, "linked/", kNaming), 0);
  EXPECT_TRUE(fs::exists(behindLink));
  EXPECT_EQ(RemoveStaleTemporaries(AT_FDCWD, "real/", kNaming), 1);
  EXPECT_FALSE(fs::exists(inReal));
}

// A process in another PID namespace (a container sharing the directory)
// whose number is, here, the number of a process that has ended.
TEST_F(LeftoverTemporariesTest, ALiveTemporaryOfAnotherPidNamespaceStaysUntilItsRunEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "a PID namespace needs root";
  const pid_t endedHere = EndedProcess();
  int report[2];
  int release[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    close(release[1]);
    if (unshare(CLONE_NEWPID) != 0) _exit(77);
    const pid_t init = fork();  // process 1 of the new namespace
    if (init == 0) {
      // The next process of this namespace gets the number that has ended outside.
      const std::string last = std::to_string(endedHere - 1);
      const int control = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
      if (control < 0 || write(control, last.data(), last.size()) != static_cast<ssize_t>(last.size())) _exit(78);
      close(control);
      const pid_t writer = fork();
      if (writer == 0) {
        if (getpid() != endedHere) _exit(79);
        KeepTemporaryUntilReleased("data.bin", report[1], release[0]);
      }
      close(report[1]);  // the test reads the report to its end: only the writer keeps it open
      int status = 0;
      waitpid(writer, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 80);
    }
    close(report[1]);
    int status = 0;
    waitpid(init, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 81);
  }
  close(report[1]);
  close(release[0]);
  const std::string temporary = ReadAll(report[0]);
  close(report[0]);
  if (temporary.empty()) {
    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no PID namespace can be made here";
    FAIL() << "the writer in the other namespace did not start (status " << status << ")";
  }
  EXPECT_TRUE(temporary.starts_with(".test-" + std::to_string(endedHere) + "-")) << temporary;

  EXPECT_EQ(RemoveStaleTemporaries(AT_FDCWD, "", kNaming), 0);
  EXPECT_EQ(ReadHostFile(temporary), "part of a file") << "the live temporary was removed";

  close(release[1]);  // its run ends without removing it: a leftover now
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(RemoveStaleTemporaries(AT_FDCWD, "", kNaming), 1);
  EXPECT_FALSE(fs::exists(temporary));
}

}  // namespace
}  // namespace qel::posix
