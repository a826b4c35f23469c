/*
 * Checks the reading and writing of the first line of qel.vrs, down to the exact bytes on disk.
 * ReadVersionLine creates a missing file with the default line but must leave an existing one
 * alone; WriteVersionLine must replace the whole file or keep the old bytes. Failures that need a
 * limit or fewer privileges go through RunInChild, where a prepare step sets up the obstacle, the
 * body makes the call and the exit status carries the error number back. The parent then inspects
 * the same directory for changed content and stray temporaries.
 */
#include "files/version_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "qel_settings.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

using test::ReadHostFile;
using test::ScratchDir;
using test::WriteHostFile;

const std::string kDefaultFile = std::string(settings::kDefaultVersionLine) + "\r\n";
const std::string kPlusFile = std::string(settings::kPlusVersionLine) + "\r\n";

// The iterator gives names in no fixed order, so a comparison with a list is dependable only up to
// one entry, as in the tests here.
std::vector<std::string> DirectoryEntries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  return names;
}

class VersionFileTest : public testing::Test {
 protected:
  ScratchDir directory;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(VersionFileTest, MissingFileIsCreatedWithTheDefaultLine) {
  EXPECT_EQ(ReadVersionLine(), settings::kDefaultVersionLine);
  EXPECT_EQ(ReadHostFile("qel.vrs"), kDefaultFile);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"qel.vrs"});
}

// CR LF, a lone LF, a lone CR, Ctrl-Z and the end of the file each end the line. A file that
// starts with CR LF has a first line, an empty one, and is no error.
TEST_F(VersionFileTest, ReadsTheFirstLineOnlyAndLeavesTheFileAlone) {
  const struct {
    const char* what;
    std::string content;
    std::string line;
  } cases[] = {
      {"several lines", "QEL V6.2 first\r\nsecond line\r\nthird\r\n", "QEL V6.2 first"},
      {"no line end", "QEL V6.2 without end", "QEL V6.2 without end"},
      {"CR LF first", "\r\nQEL V6.2 on line two\r\n", ""},
      {"Ctrl-Z ends the line", std::string("QEL\x1A more\r\n"), "QEL"},
      {"LF line ends of a Unix editor", "QEL V6.2 unix\nsecond line\n", "QEL V6.2 unix"},
      {"CR line ends", "QEL V6.2 mac\rsecond line\r", "QEL V6.2 mac"},
  };
  for (const auto& c : cases) {
    WriteHostFile("qel.vrs", c.content);
    EXPECT_EQ(ReadVersionLine(), c.line) << c.what;
    EXPECT_EQ(ReadHostFile("qel.vrs"), c.content) << c.what << ": reading must not change the file";
  }
}

// Ctrl-Z in first place counts as the end of the file, so the text behind it is not seen and the
// file is treated like one of zero bytes.
TEST_F(VersionFileTest, FileWithoutAnyLineIsInputPastEnd) {
  for (const std::string& content : {std::string(), std::string("\x1AQEL V6.2\r\n")}) {
    WriteHostFile("qel.vrs", content);
    try {
      ReadVersionLine();
      ADD_FAILURE() << "no error for " << testing::PrintToString(content);
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), kInputPastEnd) << testing::PrintToString(content);
      // The user is told the way out: a missing file is written anew.
      EXPECT_NE(error.detail().find("Delete it"), std::string::npos) << error.detail();
    }
    EXPECT_EQ(ReadHostFile("qel.vrs"), content);
  }
}

// The old content is longer than the new line, so a write that did not cut the file off would
// leave some of the x characters behind.
TEST_F(VersionFileTest, WriteReplacesALongerFileWithExactlyTheLineAndCrLf) {
  WriteHostFile("qel.vrs", std::string(300, 'x') + "\r\nsecond line\r\n\x1A");
  WriteVersionLine(settings::kPlusVersionLine);
  EXPECT_EQ(ReadHostFile("qel.vrs"), kPlusFile);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"qel.vrs"}) << "no temporary file may stay";
  EXPECT_EQ(ReadVersionLine(), settings::kPlusVersionLine);
}

// The directory stays writable, so putting a new file in place of the old one would still be
// possible; the refusal has to come from the mode of the file itself.
TEST_F(VersionFileTest, ReadOnlyFileIsRefusedAndKept) {
  WriteHostFile("qel.vrs", kDefaultFile);
  std::filesystem::permissions("qel.vrs", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  try {
    WriteVersionLine(settings::kPlusVersionLine);
    ADD_FAILURE() << "a read-only qel.vrs was written";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), kPathFileAccess);
  }
  EXPECT_EQ(ReadHostFile("qel.vrs"), kDefaultFile);
}

// ---- Failed writes, in a child process so that its limits and its user do
// not reach the test program ----

constexpr int kChildSetupFailed = 250;
// An exit status keeps only 8 bits, so both marks must fit into 255 and differ from the error
// numbers the tests expect.
constexpr int kChildOtherFailure = 251;

// Runs prepare, then body on a machine of its own in a forked child. Returns
// the run-time error number body raised, 0 when it raised none.
int RunInChild(const std::function<bool()>& prepare, const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int status = 0;
    if (!prepare()) _exit(kChildSetupFailed);
    {
      // The inner block destroys the child's scope and front end before _exit, which itself runs
      // no destructors.
      ScriptedFrontEnd frontEnd;
      MachineScope scope(frontEnd);
      try {
        body();
      } catch (const RuntimeError& error) {
        status = error.number();
      } catch (...) {
        status = kChildOtherFailure;
      }
    }
    // _exit keeps the child from going on with the test program: the fixture's destructors and the
    // exit handlers copied from the parent do not run.
    _exit(status);
  }
  int waitStatus = 0;
  // A child ended by a signal has no exit status and gives -1, which matches no expected error
  // number.
  if (waitpid(child, &waitStatus, 0) != child || !WIFEXITED(waitStatus)) return -1;
  return WEXITSTATUS(waitStatus);
}

// A file may be at most 16 bytes long: any version line with its CR LF is longer.
bool LimitFileSize() { return test::LimitFileSizes(16); }

// The current directory read-only for the child. The super-user may write
// anywhere, so the child gives up its privileges first.
bool MakeDirectoryReadOnly() {
  // The mode is changed while the child still owns the directory. 0555 keeps reading and searching
  // allowed, so the parent can still list it and read the file afterwards.
  if (chmod(".", 0555) != 0) return false;
  // The group goes first: after setuid the process no longer has the right to change it.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
  return access(".", W_OK) != 0;
}

// The old file has 20 bytes, more than the limit of 16, but the parent writes it before the child
// sets the limit.
TEST_F(VersionFileTest, FullDiskKeepsTheOldFileByteForByte) {
  const std::string old = "QEL V6.2 as it was\r\n";
  WriteHostFile("qel.vrs", old);
  const int error = RunInChild(LimitFileSize, [] { WriteVersionLine(settings::kPlusVersionLine); });
  ASSERT_NE(error, kChildSetupFailed) << "cannot limit the file size";
  EXPECT_EQ(error, kDiskFull);
  EXPECT_EQ(ReadHostFile("qel.vrs"), old);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"qel.vrs"}) << "no temporary file may stay";
}

// A leftover empty file would make the next read fail with kInputPastEnd, whereas a missing one is
// simply created again.
TEST_F(VersionFileTest, FullDiskWhileCreatingLeavesNoEmptyFile) {
  const int error = RunInChild(LimitFileSize, [] { ReadVersionLine(); });
  ASSERT_NE(error, kChildSetupFailed) << "cannot limit the file size";
  EXPECT_EQ(error, kDiskFull);
  EXPECT_TRUE(DirectoryEntries().empty()) << "a failed creation must leave qel.vrs missing, not empty";
}

// Writing in place would succeed here, since the file allows it, so the test also rules that out
// as a fallback.
TEST_F(VersionFileTest, ReadOnlyDirectoryKeepsTheOldFileByteForByte) {
  const std::string old = "QEL V6.2 as it was\r\n";
  WriteHostFile("qel.vrs", old);
  std::filesystem::permissions("qel.vrs", std::filesystem::perms::all);  // only the directory refuses
  const int error = RunInChild(MakeDirectoryReadOnly, [] { WriteVersionLine(settings::kPlusVersionLine); });
  if (error == kChildSetupFailed) GTEST_SKIP() << "this machine cannot make a directory read-only for a test";
  EXPECT_EQ(error, kPathFileAccess);
  EXPECT_EQ(ReadHostFile("qel.vrs"), old);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"qel.vrs"});
}

// A version file that is there but cannot be read (write permission only,
// for the user of the run) is the user's: the run stops with 75 and nothing
// is written, neither the file nor a temporary.
bool MakeVersionFileUnreadable() {
  if (chmod(".", 0777) != 0 || chmod("qel.vrs", 0222) != 0) return false;
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
  // The file must be unreadable yet writable, otherwise its survival would prove nothing: an
  // overwrite has to be possible for the test to show that none happens.
  return access("qel.vrs", R_OK) != 0 && access("qel.vrs", W_OK) == 0;
}

TEST_F(VersionFileTest, AFileThatCannotBeReadIsReportedAndNeverOverwritten) {
  const std::string old = "QEL V6.2 of the user\r\n";
  WriteHostFile("qel.vrs", old);
  const int error = RunInChild(MakeVersionFileUnreadable, [] { ReadVersionLine(); });
  if (error == kChildSetupFailed) GTEST_SKIP() << "this machine cannot make a file unreadable for a test";
  EXPECT_EQ(error, kPathFileAccess);
  // The child left the mode at 0222, which outlasts it, so the owner needs read permission back
  // before the comparison.
  std::filesystem::permissions("qel.vrs", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ReadHostFile("qel.vrs"), old);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"qel.vrs"});
}

TEST_F(VersionFileTest, APipeOfTheNameIsReportedAtOnceAndKept) {
  ASSERT_EQ(mkfifo("qel.vrs", 0644), 0);
  // Opening a pipe for reading normally waits for a writer. The alarm is set in the child because
  // fork does not pass on a pending one; after 2 seconds it kills a blocked child, and RunInChild
  // returns -1.
  const int error = RunInChild([] { alarm(2); return true; }, [] { ReadVersionLine(); });
  EXPECT_EQ(error, kPathFileAccess) << "a pipe must neither block the start nor be replaced";
  EXPECT_TRUE(std::filesystem::is_fifo("qel.vrs"));
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"qel.vrs"});
}

}  // namespace
}  // namespace qel
