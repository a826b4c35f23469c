/*
 * Runs FileExists, SplitPath and MakeDirs through tables of DOS-style paths. The tests of the
 * first and last work on real files under relative names, so they count on a current directory
 * that is empty at the start. They compare the whole tree with the expected one, which shows
 * entries made by mistake as well as missing ones. SplitPath is checked on strings alone and needs
 * no fixture.
 */
#include "files/path_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Directories get a trailing slash, so "a" (a file) and "a/" (a directory) compare as different.
// The set makes the order of the iteration irrelevant.
std::set<std::string> Everything() {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    entries.insert(fs::relative(entry.path(), ".").string() + (entry.is_directory() ? "/" : ""));
  }
  return entries;
}

class PathHelpersTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  ScriptedFrontEnd frontEnd_;
  MachineScope machine_{frontEnd_};
};

TEST_F(PathHelpersTest, FileExistsOnlyForFilesThatCanBeOpened) {
  WriteHostFile("empty.txt", "");
  fs::create_directory("sub");
  WriteHostFile("sub/inner.txt", "x");
  fs::create_directory("dir");
  struct Case {
    const char* name;
    int expected;
  };
  // The second name finds empty.txt although its case differs. A directory counts as 0 even though
  // it exists, with or without the backslash at its end.
  const Case cases[] = {
      {"empty.txt", 1},    {"EMPTY.TXT", 1},       {"sub\\inner.txt", 1}, {"missing.txt", 0},
      {"nodir\\x.txt", 0}, {"dir", 0},             {"", 0},               {"sub\\", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.name), c.expected) << '"' << c.name << '"';
  }
  EXPECT_EQ(Everything(), (std::set<std::string>{"empty.txt", "sub/", "sub/inner.txt", "dir/"}))
      << "FileExists created something";
  EXPECT_EQ(FreeFileNumber(), 1) << "FileExists left a file open";
}

TEST_F(PathHelpersTest, FileExistsIsZeroForAFileThatCannotBeRead) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  WriteHostFile("locked.txt", "x");
  fs::permissions("locked.txt", fs::perms::none);
  EXPECT_EQ(FileExists("locked.txt"), 0);
}

TEST(SplitPath, CutsAfterTheLastBackslash) {
  struct Case {
    const char* fullPath;
    const char* dirPart;
    const char* filePart;
  };
  // With a backslash in the path, the two parts joined give the input again. Without one, dirPart
  // becomes ".\" and the whole input is filePart, even when it holds a drive letter.
  const Case cases[] = {
      {"sub\\data.bin", "sub\\", "data.bin"},
      {"data.bin", ".\\", "data.bin"},
      {"sub\\", "sub\\", ""},
      {"", ".\\", ""},
      {"a\\b\\c.txt", "a\\b\\", "c.txt"},
      {"\\root.txt", "\\", "root.txt"},
      {"C:DATA.BIN", ".\\", "C:DATA.BIN"},  // only `\` separates
      {"a/b.txt", ".\\", "a/b.txt"},
      {"a\\b.txt   ", "a\\", "b.txt   "},  // spaces stay
      {"x  \\ y", "x  \\", " y"},
  };
  for (const Case& c : cases) {
    const SplitPathResult result = SplitPath(c.fullPath);
    EXPECT_EQ(result.dirPart, c.dirPart) << c.fullPath;
    EXPECT_EQ(result.filePart, c.filePart) << c.fullPath;
  }
}

TEST_F(PathHelpersTest, MakeDirsCreatesEveryLevelInTurn) {
  struct Case {
    const char* dirPath;
    std::set<std::string> afterwards;
  };
  // The cases share one directory and build on each other, so their order matters: each set lists
  // what all cases so far have made. In the fourth, the three backslashes after x add just a/x/,
  // no nameless level.
  const Case cases[] = {
      {"sub\\", {"sub/"}},
      {"a\\b\\c", {"sub/", "a/", "a/b/", "a/b/c/"}},
      {"a\\b\\c\\", {"sub/", "a/", "a/b/", "a/b/c/"}},  // all exist: nothing changes
      {"a\\x\\\\\\", {"sub/", "a/", "a/b/", "a/b/c/", "a/x/"}},
      {".\\", {"sub/", "a/", "a/b/", "a/b/c/", "a/x/"}},
      {".\\dot\\", {"sub/", "a/", "a/b/", "a/b/c/", "a/x/", "dot/"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeDirs(c.dirPath), 0) << c.dirPath;
    EXPECT_EQ(Everything(), c.afterwards) << c.dirPath;
  }
}

// Both levels fail, with 75 (a exists, as a file) and 76 (no directory a):
// both are passed over.
TEST_F(PathHelpersTest, MakeDirsPassesOverAFileInTheWay) {
  WriteHostFile("a", "a file");
  EXPECT_EQ(MakeDirs("a\\b"), 0);
  // The missing slash shows that a is still a file and was not replaced by a directory.
  EXPECT_EQ(Everything(), (std::set<std::string>{"a"}));
  EXPECT_EQ(ReadHostFile("a"), "a file");
}

}  // namespace
}  // namespace qel::test
