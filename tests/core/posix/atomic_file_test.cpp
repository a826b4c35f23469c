/*
 * Checks on real files that a target gets its new content whole or stays as it was. Typically a
 * case fills an AtomicFile through Written or WrittenForNewTarget, then commits, abandons or drops
 * it, and looks at the target and at the number of directory entries, which would give away a
 * leftover temporary. Names are relative, so these cases need the fixture's scratch directory as
 * working directory. The later cases cover the write loops, descriptor ownership and the umask;
 * where one forks, the child answers through its exit status.
 */
#include "core/posix/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/posix/umask.h"
#include "core/posix/write_all.h"
#include "support/scratch_dir.h"

namespace qel::posix {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;
using test::WriteHostFile;

// The first test expects the process id and a dash after the prefix, and the suffix at the very
// end.
constexpr TemporaryNaming kNaming{".test-", ".tmp"};

// How many entries a directory holds.
std::size_t EntriesIn(const fs::path& directory) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

// Opens and fills a temporary but leaves the commit to the caller. The checks are EXPECT because
// ASSERT returns without a value, which a function with a result cannot do.
AtomicFile Written(std::string_view target, std::string_view bytes, mode_t mode = 0644) {
  AtomicFile file;
  EXPECT_EQ(file.Open(AT_FDCWD, target, kNaming, mode), 0);
  EXPECT_EQ(WriteAll(file.fd(), bytes), 0);
  return file;
}

class AtomicFileTest : public testing::Test {
 protected:
  // Made anew for each test, as the framework builds one fixture object per test; the exact entry
  // counts depend on that.
  test::ScratchDir scratch;
};

TEST_F(AtomicFileTest, TheTemporaryLiesBesideItsTargetAndTellsItsProcess) {
  fs::create_directory("sub");
  AtomicFile file = Written("sub/data.bin", "new");
  const std::string expected = "sub/.test-" + std::to_string(getpid()) + "-";
  EXPECT_EQ(file.temporaryPath().substr(0, expected.size()), expected) << file.temporaryPath();
  EXPECT_TRUE(file.temporaryPath().ends_with(".tmp"));
  EXPECT_FALSE(fs::exists("sub/data.bin")) << "nothing is at the target before the commit";
  ASSERT_EQ(file.Commit("sub/data.bin"), 0);
  EXPECT_EQ(ReadHostFile("sub/data.bin"), "new");
  EXPECT_EQ(EntriesIn("sub"), 1u);
}

TEST_F(AtomicFileTest, AnAbandonedOrDroppedFileLeavesTheOldOneAndNoTemporary) {
  WriteHostFile("data.bin", "old");
  {
    // The destructor at the end of this block has to remove the temporary; the second file is
    // given up by Abandon while still in scope.
    AtomicFile dropped = Written("data.bin", "new");
  }
  AtomicFile abandoned = Written("data.bin", "newer");
  abandoned.Abandon();
  EXPECT_EQ(ReadHostFile("data.bin"), "old");
  EXPECT_EQ(EntriesIn("."), 1u);
}

TEST_F(AtomicFileTest, ALinkAtTheTargetIsReplacedAndWhatItPointsAtIsUntouched) {
  WriteHostFile("outside.bin", "outside");
  fs::create_symlink("outside.bin", "symbolic.bin");
  fs::create_hard_link("outside.bin", "hard.bin");
  fs::create_symlink("nowhere.bin", "dangling.bin");
  for (const char* target : {"symbolic.bin", "hard.bin", "dangling.bin"}) {
    ASSERT_EQ(Written(target, target).Commit(target), 0) << target;
    EXPECT_EQ(ReadHostFile(target), target);
    EXPECT_FALSE(fs::is_symlink(target)) << target;
  }
  // The hard link shared this file's inode, so writing in place through it or through the symbolic
  // link would show here.
  EXPECT_EQ(ReadHostFile("outside.bin"), "outside");
  EXPECT_FALSE(fs::exists("nowhere.bin"));
}

TEST_F(AtomicFileTest, DirectoriesFifosAndSocketsAreNeverReplaced) {
  fs::create_directory("directory");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "socket");
  // Binding is what creates the socket's directory entry; nobody has to listen on it.
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    const char* target;
    int error;
  } cases[] = {{"directory", EISDIR}, {"fifo", EEXIST}, {"socket", EEXIST}};
  for (const auto& c : cases) {
    // Replacing is the default, as the links above show, yet these kinds are refused, a directory
    // with an error of its own.
    EXPECT_EQ(Written(c.target, "x").Commit(c.target), c.error) << c.target;
  }
  close(listening);
  EXPECT_TRUE(fs::is_directory("directory"));
  EXPECT_TRUE(fs::is_fifo("fifo"));
  EXPECT_TRUE(fs::is_socket("socket"));
  EXPECT_EQ(EntriesIn("."), 3u) << "a refused commit removes its temporary";
}

TEST_F(AtomicFileTest, WithoutReplaceAnExistingTargetIsKept) {
  WriteHostFile("kept.bin", "old");
  EXPECT_EQ(Written("kept.bin", "new").Commit("kept.bin", {.replace = false}), EEXIST);
  EXPECT_EQ(ReadHostFile("kept.bin"), "old");
  EXPECT_EQ(Written("fresh.bin", "new").Commit("fresh.bin", {.sync = true, .replace = false}), 0);
  EXPECT_EQ(ReadHostFile("fresh.bin"), "new");
  // These are kept.bin and fresh.bin; each unnamed AtomicFile was destroyed at the end of its own
  // statement.
  EXPECT_EQ(EntriesIn("."), 2u);
}

TEST_F(AtomicFileTest, TheModeIsTheOneAskedForLessTheUmask) {
  const mode_t mask = umask(027);
  ASSERT_EQ(Written("tool.exe", "MZ", 0777).Commit("tool.exe"), 0);
  // The mask belongs to the whole process, so it is put back for later tests. 0777 less 027 leaves
  // 0750.
  umask(mask);
  EXPECT_EQ(fs::status("tool.exe").permissions(), fs::perms(0750));
}

TEST_F(AtomicFileTest, AMissingDirectoryIsTheOpensError) {
  AtomicFile file;
  EXPECT_EQ(file.Open(AT_FDCWD, "no/such/data.bin", kNaming, 0644), ENOENT);
  EXPECT_FALSE(file.valid());
  // After a failed open there is no descriptor to commit, hence EBADF and not ENOENT again.
  EXPECT_EQ(file.Commit("no/such/data.bin"), EBADF);
}

// ---- A temporary without a name, for a target that is not there yet ----

AtomicFile WrittenForNewTarget(std::string_view target, std::string_view bytes, mode_t mode = 0644) {
  AtomicFile file;
  EXPECT_EQ(file.OpenForNewTarget(AT_FDCWD, target, kNaming, mode), 0);
  EXPECT_EQ(WriteAll(file.fd(), bytes), 0);
  return file;
}

TEST_F(AtomicFileTest, ANewTargetAppearsWholeAtTheCommitAndNothingBefore) {
  fs::create_directory("sub");
  const mode_t mask = umask(027);
  AtomicFile file = WrittenForNewTarget("sub/tool.exe", "MZ whole", 0777);
  // The mask is back before the commit, yet 0750 is expected below: the mode must be settled while
  // the file is opened.
  umask(mask);
  EXPECT_TRUE(file.temporaryPath().empty()) << "the temporary has no name";
  EXPECT_EQ(EntriesIn("sub"), 0u) << "nothing is in the directory while the file is written";
  ASSERT_EQ(file.Commit("sub/tool.exe"), 0);
  EXPECT_EQ(ReadHostFile("sub/tool.exe"), "MZ whole");
  EXPECT_EQ(fs::status("sub/tool.exe").permissions(), fs::perms(0750));
  EXPECT_EQ(EntriesIn("sub"), 1u);
}

TEST_F(AtomicFileTest, ANewTargetThatIsAbandonedOrDroppedLeavesNothing) {
  {
    AtomicFile dropped = WrittenForNewTarget("data.bin", "new");
  }
  AtomicFile abandoned = WrittenForNewTarget("data.bin", "newer");
  abandoned.Abandon();
  EXPECT_EQ(abandoned.Commit("data.bin"), EBADF);
  EXPECT_EQ(EntriesIn("."), 0u);
}

TEST_F(AtomicFileTest, WhatTookTheNameOfANewTargetMeanwhileIsReplacedOrKeptAsAsked) {
  const struct {
    const char* label;
    bool replace;
    bool directory;  // a directory took the name, else a file
    int error;
    const char* left;  // what the name holds afterwards
  } cases[] = {{"file, replaced", true, false, 0, "new"},
               {"file, kept", false, false, EEXIST, "other"},
               {"directory", true, true, EISDIR, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all("data.bin");
    AtomicFile file = WrittenForNewTarget("data.bin", "new");
    // The name is taken after the open and before the commit, so the commit meets an entry that
    // was not there when the temporary was made.
    if (c.directory) {
      fs::create_directory("data.bin");
    } else {
      WriteHostFile("data.bin", "other");
    }
    EXPECT_EQ(file.Commit("data.bin", {.replace = c.replace}), c.error);
    if (c.left != nullptr) {
      EXPECT_EQ(ReadHostFile("data.bin"), c.left);
    }
    EXPECT_EQ(fs::is_directory("data.bin"), c.directory);
    EXPECT_EQ(EntriesIn("."), 1u) << "no temporary is left";
  }
}

TEST(WriteAllTest, EveryByteReachesAPipeAcrossShortWrites) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string bytes(200000, 'x');  // more than a pipe holds at once
  // The reader has to be another process: WriteAll blocks once the pipe is full, and a single
  // thread could not empty it meanwhile.
  pid_t reader = fork();
  if (reader == 0) {
    // While the child held its own copy of the write end, read would never report the end and the
    // loop would hang.
    close(ends[1]);
    std::size_t got = 0;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got += static_cast<std::size_t>(n);
    _exit(got == 200000 ? 0 : 1);
  }
  close(ends[0]);
  EXPECT_EQ(WriteAll(ends[1], bytes), 0);
  // This gives the reader its end of file, so it must come before waitpid, or both processes would
  // wait for each other.
  close(ends[1]);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader did not get every byte";
}

TEST(WriteAllTest, AtAnOffsetAndOnADescriptorThatCannotSeek) {
  test::ScratchDir scratch;
  WriteHostFile("file.bin", "0123456789");
  const UniqueFd file(open("file.bin", O_WRONLY | O_CLOEXEC));
  // Offset 4 puts the two bytes over 4 and 5; the bytes around them and the length stay.
  EXPECT_EQ(WriteAllAt(file.get(), std::span(reinterpret_cast<const std::uint8_t*>("ab"), 2), 4), 0);
  EXPECT_EQ(ReadHostFile("file.bin"), "0123ab6789");
  EXPECT_EQ(WriteAll(-1, "x"), EBADF);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A pipe has no positions, so the offset 100 must neither fail the write nor pad it. Four bytes
  // fit the pipe, so no reader process is needed.
  EXPECT_EQ(WriteAllAt(ends[1], std::span(reinterpret_cast<const std::uint8_t*>("pipe"), 4), 100), 0);
  char buffer[8] = {};
  EXPECT_EQ(read(ends[0], buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer), "pipe");
  close(ends[0]);
  close(ends[1]);
}

TEST(UniqueFdTest, ClosesOnceAndHandsOwnershipOn) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  UniqueFd write(ends[1]);
  {
    UniqueFd read(ends[0]);
    UniqueFd moved = std::move(read);
    EXPECT_FALSE(read.valid());
    EXPECT_EQ(moved.get(), ends[0]);
  }
  // The check goes by number, so no descriptor may be opened between the block's end and here: it
  // could get the same number again.
  EXPECT_EQ(fcntl(ends[0], F_GETFD), -1) << "the moved-to owner closes it";
  EXPECT_EQ(write.Close(), 0);
  EXPECT_FALSE(write.valid());
  EXPECT_EQ(write.Close(), 0) << "closing again does nothing";
}

// In a child, so that the mask the process reads once is read for this test.
TEST(FileModeTest, TheUmaskIsReadWithoutBeingChanged) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    umask(027);
    // 07777 less 027 alone would be 07750; expecting 0750 also requires the set-id and sticky bits
    // to be dropped.
    const bool read = ProcessUmask() == 027 && ModeUnderUmask(07777) == 0750;
    // umask tells the old mask only by setting a new one, so this call comes last, and the child's
    // exit discards the change.
    const bool kept = umask(0) == 027;
    _exit(read && kept ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace qel::posix
