// The Linux extractor's way to the target directory and the archive that
// the command line names: links followed as the kernel follows them where
// they are trusted (the running user's, the superuser's), every other
// user's link refused by its name, and what is opened always what was
// looked at (a FIFO is never waited on).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "pkunzip/posix/trusted_path.h"
#include "support/scratch_dir.h"

namespace qel::pkunzip {
namespace {

namespace fs = std::filesystem;

struct PathCase {
  const char* label;
  std::string path;
  Wanted wanted;
  int error;            // 0: opened
  std::string opened = {};  // a file of the place it must reach
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.label; }

class TrustedPathTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    fs::create_directories("real/sub");
    test::WriteHostFile("real/marker", "real");
    test::WriteHostFile("real/sub/marker", "sub");
    test::WriteHostFile("archive.zip", "zip");
    fs::create_directory_symlink("real", "relative");
    fs::create_directory_symlink(scratch_.path() / "real", "absolute");
    fs::create_directory_symlink("relative/sub", "chain");
    fs::create_directory_symlink("real/sub/..", "upward");
    fs::create_symlink("archive.zip", "archive-link");
    fs::create_symlink("nowhere", "dangling");
    fs::create_symlink("loop-b", "loop-a");
    fs::create_symlink("loop-a", "loop-b");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
  }
  test::ScratchDir scratch_;
};

// The place reached, by the marker it holds, read through the descriptor.
std::string MarkerOf(int directory) {
  char bytes[8] = {};
  const int fd = openat(directory, "marker", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "none";
  const ssize_t got = read(fd, bytes, sizeof bytes);
  close(fd);
  return std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
}

TEST_P(TrustedPathTest, ReachesWhatTheKernelWouldOrSaysWhyNot) {
  const PathCase& c = GetParam();
  TrustedOpen opened = OpenThroughTrustedLinks(c.path, c.wanted);
  EXPECT_EQ(opened.refusal, "");
  EXPECT_EQ(opened.error, c.error);
  if (c.error != 0) {
    EXPECT_FALSE(opened.fd.valid());
    return;
  }
  ASSERT_TRUE(opened.fd.valid());
  if (c.wanted == Wanted::kDirectory) {
    EXPECT_EQ(MarkerOf(opened.fd.get()), c.opened);
  } else {
    char bytes[4] = {};
    EXPECT_EQ(read(opened.fd.get(), bytes, 3), 3);
    EXPECT_EQ(std::string(bytes), c.opened);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TrustedPathTest,
    ::testing::Values(PathCase{"PlainDirectory", "real", Wanted::kDirectory, 0, "real"},
                      PathCase{"DotSlashes", "./real//sub/", Wanted::kDirectory, 0, "sub"},
                      PathCase{"RelativeLink", "relative", Wanted::kDirectory, 0, "real"},
                      PathCase{"AbsoluteLink", "absolute/sub", Wanted::kDirectory, 0, "sub"},
                      PathCase{"LinkToALink", "chain", Wanted::kDirectory, 0, "sub"},
                      PathCase{"UpwardAfterALink", "upward", Wanted::kDirectory, 0, "real"},
                      PathCase{"UpwardOutOfALink", "chain/..", Wanted::kDirectory, 0, "real"},
                      PathCase{"TheCurrentDirectory", ".", Wanted::kDirectory, 0, "none"},
                      PathCase{"File", "archive.zip", Wanted::kFile, 0, "zip"},
                      PathCase{"LinkToAFile", "archive-link", Wanted::kFile, 0, "zip"},
                      PathCase{"Missing", "real/missing", Wanted::kDirectory, ENOENT},
                      PathCase{"Dangling", "dangling", Wanted::kFile, ENOENT},
                      PathCase{"Loop", "loop-a", Wanted::kFile, ELOOP},
                      PathCase{"FileForADirectory", "archive.zip", Wanted::kDirectory, ENOTDIR},
                      PathCase{"FileOnTheWay", "archive.zip/x", Wanted::kFile, ENOTDIR},
                      PathCase{"DirectoryForAFile", "real", Wanted::kFile, EINVAL},
                      PathCase{"FifoForAFile", "fifo", Wanted::kFile, EINVAL}),
    [](const auto& param) { return std::string(param.param.label); });

// Who may make the run follow a link: the user it runs as and the superuser;
// for the superuser, nobody else.
TEST(TrustedLinkOwnerTest, AnotherUsersLinkIsRefusedByNameAndTheSystemsFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of other users are made by the superuser";
  test::ScratchDir scratch;
  fs::permissions(scratch.path(), fs::perms::all);
  fs::create_directory("real");
  test::WriteHostFile("real/marker", "real");
  fs::create_directory_symlink("real", "users");
  fs::create_directory_symlink("real", "others");
  fs::create_directory_symlink("real", "systems");
  ASSERT_EQ(lchown("users", 1234, 1234), 0);
  ASSERT_EQ(lchown("others", 4321, 4321), 0);

  TrustedOpen refused = OpenThroughTrustedLinks("users", Wanted::kDirectory);
  EXPECT_FALSE(refused.fd.valid());
  EXPECT_EQ(refused.refusal,
            "its path leads through the symbolic link \"users\" of user 1234, and links are followed only where they "
            "belong to the user pkunzip runs as or to the superuser");
  EXPECT_TRUE(OpenThroughTrustedLinks("systems", Wanted::kDirectory).fd.valid());

  // The same from user 1234: its own link and the system's are followed.
  const pid_t child = fork();
  if (child == 0) {
    if (setuid(1234) != 0) _exit(10);
    const bool own = OpenThroughTrustedLinks("users", Wanted::kDirectory).fd.valid();
    const bool system = OpenThroughTrustedLinks("systems", Wanted::kDirectory).fd.valid();
    const TrustedOpen other = OpenThroughTrustedLinks("others", Wanted::kDirectory);
    _exit(own && system && !other.fd.valid() && other.refusal.find("of user 4321") != std::string::npos ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace qel::pkunzip
