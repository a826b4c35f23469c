// Replacement files: written under a temporary name, put in place only on commit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_files/directories.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;
using test::WriteHostFile;

// Checks that a replacement is built beside the file it replaces and takes its name only at the
// commit. Each test opens a replacement under a file number, usually writes to it, and ends it by
// a commit, an abandon or a close. It then lists the directory: a leftover temporary file, or a
// second entry differing only in case, shows up as an extra name. Several tests also check that
// the file number is free again, since the table of open files is shared state that a failed or
// abandoned replacement must not occupy.
std::set<std::string> Entries() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

void WriteBinary(int number, std::string_view text) {
  WriteBytes(number, std::vector<std::uint8_t>(text.begin(), text.end()));
}

class ReplacementTest : public ::testing::Test {
 protected:
  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(ReplacementTest, CommitPutsTheNewFileInPlace) {
  WriteHostFile("qel.vrs", "old version");
  OpenReplacement("qel.vrs", 1);
  WriteBinary(1, "new");
  EXPECT_EQ(ReadHostFile("qel.vrs"), "old version") << "untouched until the commit";
  EXPECT_EQ(Entries().size(), 2u) << "the temporary file lies beside it";
  // Reads through the number see the new bytes while the name still leads to the old ones, so a
  // caller can check its output before committing it.
  SetPosition(1, 0);
  std::vector<std::uint8_t> back(3);
  ReadBytes(1, back);
  EXPECT_EQ(std::string(back.begin(), back.end()), "new");
  CommitReplacement(1);
  EXPECT_EQ(ReadHostFile("qel.vrs"), "new");
  EXPECT_EQ(Entries(), std::set<std::string>{"qel.vrs"});
  EXPECT_EQ(FreeFileNumber(), 1);
}

TEST_F(ReplacementTest, CommitLandsOnTheEntryThatDiffersInCase) {
  WriteHostFile("QEL.VRS", "old");
  OpenReplacement("qel.vrs", 1);
  WriteBinary(1, "new");
  CommitReplacement(1);
  EXPECT_EQ(Entries(), std::set<std::string>{"QEL.VRS"});
  EXPECT_EQ(ReadHostFile("QEL.VRS"), "new");
}

TEST_F(ReplacementTest, CommitLandsOnAnEntryMadeMeanwhile) {
  OpenReplacement("qel.vrs", 1);
  // The entry appears after the open, so a name resolved only at the open would miss it. The
  // commit has to look again, or qel.vrs and QEL.VRS would end up side by side.
  WriteHostFile("QEL.VRS", "made by someone else");
  CommitReplacement(1);
  EXPECT_EQ(Entries(), std::set<std::string>{"QEL.VRS"});
}

TEST_F(ReplacementTest, CommitCreatesAMissingFile) {
  OpenReplacement("Fresh.Bin", 1);
  EXPECT_FALSE(fs::exists("Fresh.Bin"));
  WriteBinary(1, "made");
  CommitReplacement(1);
  EXPECT_EQ(ReadHostFile("Fresh.Bin"), "made");
}

// Abandoning, closing and closing all leave the old file and no temporary one.
TEST_F(ReplacementTest, EveryOtherEndRemovesTheTemporaryFile) {
  WriteHostFile("keep.txt", "old");
  // Each end must also free number 1, because the next round opens its replacement under the same
  // number.
  const std::function<void()> ends[] = {[] { AbandonReplacement(1); }, [] { CloseFile(1); },
                                        [] { CloseAllFiles(); }};
  for (const auto& end : ends) {
    OpenReplacement("keep.txt", 1);
    WriteBinary(1, std::string(200000, 'n'));
    end();
    EXPECT_EQ(Entries(), std::set<std::string>{"keep.txt"});
    EXPECT_EQ(ReadHostFile("keep.txt"), "old");
    EXPECT_EQ(FreeFileNumber(), 1);
  }
}

TEST_F(ReplacementTest, AReadOnlyFileIsRefusedAtTheOpen) {
  WriteHostFile("locked.dat", "old");
  // Renaming over a file needs no write permission on that file, so the host would let the commit
  // through. The refusal comes from the mode, and already at the open, before a temporary file
  // exists or the number is taken.
  chmod("locked.dat", 0444);
  int number = 0;
  try {
    OpenReplacement("LOCKED.DAT", 1);
  } catch (const RuntimeError& error) {
    number = error.number();
  }
  EXPECT_EQ(number, kPathFileAccess);
  EXPECT_EQ(Entries(), std::set<std::string>{"locked.dat"});
  EXPECT_EQ(FreeFileNumber(), 1);
}

// A new file is a program by its name; a file that replaces another keeps
// the old one's permission bits, whatever its name and the umask.
TEST_F(ReplacementTest, ANewFileTakesItsModeFromItsNameAReplacedOneKeepsTheOldMode) {
  const struct {
    const char* name;
    int oldMode;  // -1: no file of the name before
    mode_t after;
  } cases[] = {{"tool.exe", -1, 0755},   {"notes.txt", -1, 0644}, {"pkunzip.exe", 0600, 0600},
               {"qel.exe", 0644, 0644},  {"qel.hlp", 0600, 0600}, {"run.com", 0640, 0640},
               {"script.txt", 0775, 0775}};
  for (const auto& c : cases) {
    if (c.oldMode >= 0) {
      WriteHostFile(c.name, "old");
      // chmod does not apply the umask, so the old modes are exactly those in the table.
      chmod(c.name, static_cast<mode_t>(c.oldMode));
    }
  }
  // Set around the replacements so that it would show if it were applied to kept modes: script.txt
  // must stay 0775, where 022 would cut it to 0755.
  const mode_t mask = umask(022);
  for (const auto& c : cases) {
    OpenReplacement(c.name, 1);
    CommitReplacement(1);
  }
  umask(mask);
  for (const auto& c : cases) {
    struct stat info {};
    ASSERT_EQ(stat(c.name, &info), 0) << c.name;
    EXPECT_EQ(info.st_mode & 0777, c.after) << c.name;
  }
}

// Covers the temporary file too: not even that may appear in the directory for the null device.
TEST_F(ReplacementTest, ReplacingNulWritesNothing) {
  OpenReplacement("NUL", 1);
  WriteBinary(1, "gone");
  CommitReplacement(1);
  EXPECT_TRUE(Entries().empty());
}


// A superuser's run in a directory of another user: each new file and
// directory there takes that directory's owner, also when another
// directory has been put in its place since the last file.
TEST_F(ReplacementTest, AsTheSuperuserNewEntriesTakeTheOwnerOfTheDirectoryNowInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser hands files to others";
  // Uses lstat so that the owner reported is that of the entry itself, not of something a link
  // leads to.
  const auto owner = [](const char* path) {
    struct stat info {};
    lstat(path, &info);
    return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
  };
  const auto writeNew = [](const char* name) {
    OpenReplacement(name, 1);
    WriteBinary(1, "new");
    CommitReplacement(1);
  };
  fs::create_directory("sub");
  ASSERT_EQ(lchown("sub", 1234, 2345), 0);
  writeNew("sub\\a.dat");
  // The second file in the same directory covers a run in which the owner may already be known
  // from the first.
  writeNew("sub\\b.dat");
  EXPECT_EQ(owner("sub/a.dat"), "1234:2345");
  EXPECT_EQ(owner("sub/b.dat"), "1234:2345");

  // The path sub now names a different directory with another owner. An owner remembered by path
  // alone would give c.dat 1234:2345 instead of 4321:5432.
  fs::rename("sub", "old");
  fs::create_directory("sub");
  ASSERT_EQ(lchown("sub", 4321, 5432), 0);
  writeNew("sub\\c.dat");
  MakeDirectory("sub\\deeper");
  EXPECT_EQ(owner("sub/c.dat"), "4321:5432");
  EXPECT_EQ(owner("sub/deeper"), "4321:5432");
}

}  // namespace
}  // namespace qel
