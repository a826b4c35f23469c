// DOS names on the host: separators, case, code page 437, NUL, wildcards,
// and the services that look names up (open, delete, make a directory).
#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/host_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/scratch_dir.h"
#include "support/case_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;
using test::WriteHostFile;

// Checks how DOS names are resolved against real entries of a host directory. Two parameterised
// suites feed tables straight to HostPath and MatchesDosPattern; the other tests open, delete or
// make directories under a differently cased name, then list the host directory to see which
// spelling was used and how many entries there are. The tests use relative paths, so they rely on
// the scratch directory being in place first. The fixture's members are built in the order
// declared and destroyed in reverse, so the front end outlives the machine scope that refers to
// it.
class DosNamesTest : public ::testing::Test {
 protected:
  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

// Returns a set because directory_iterator gives entries in no fixed order. Dot files and
// subdirectories are included, so a comparison with the whole set also catches anything left over
// or created by mistake.
std::set<std::string> Entries(const fs::path& directory = ".") {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

// The two strings are in different encodings: dosName holds code page 437 bytes and hostPath
// UTF-8. The single byte 84h on the DOS side is the letter that takes the two bytes C3 A4 on the
// host.
struct PathCase {
  const char* dosName;
  const char* hostPath;
};

class HostPaths : public DosNamesTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  void SetUp() override {
    fs::create_directories("Data/Deep");
    WriteHostFile("Data/Deep/Read.Me", "x");
    WriteHostFile("QEL.VRS", "x");
    WriteHostFile("\xC3\x84RGER.TXT", "x");  // ÄRGER.TXT
  }
};

TEST_P(HostPaths, MatchExistingEntriesButForCase) {
  EXPECT_EQ(HostPath(GetParam().dosName), GetParam().hostPath) << GetParam().dosName;
}

// Each part of a path is matched on its own. A part with an entry takes that entry's spelling and
// one without keeps its own, so data\New.Txt becomes Data/New.Txt, while nodir\data stays in lower
// case because the Data at the top is not inside nodir. A leading dot and a trailing separator
// survive. NUL is the null device in any case, with an extension or behind a directory, but
// nullish is an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    DosNames, HostPaths,
    ::testing::Values(PathCase{"qel.vrs", "QEL.VRS"}, PathCase{"QEL.VRS", "QEL.VRS"},
                      PathCase{"data\\deep\\read.me", "Data/Deep/Read.Me"},
                      PathCase{".\\data\\DEEP\\", "./Data/Deep/"}, PathCase{"data/deep", "Data/Deep"},
                      PathCase{"data\\New.Txt", "Data/New.Txt"}, PathCase{"nodir\\data", "nodir/data"},
                      PathCase{"\x84rger.txt", "\xC3\x84RGER.TXT"},  // ä matches Ä
                      PathCase{"\x8E"
                               "rger.new",
                               "\xC3\x84rger.new"},
                      PathCase{"nul", "/dev/null"}, PathCase{"NUL.TXT", "/dev/null"},
                      PathCase{"data\\Nul", "/dev/null"}, PathCase{"nullish", "nullish"}),
    [](const ::testing::TestParamInfo<PathCase>& testCase) { return test::SpelledName(testCase.param.dosName); });

// Only the part that does not exist yet keeps the caller's spelling: SUB resolves to the existing
// sub, and New.Txt is created as typed.
TEST_F(DosNamesTest, NewFilesGetTheNameAsWritten) {
  fs::create_directory("sub");
  OpenFile("SUB\\New.Txt", FileMode::kOutput, 1);
  CloseFile(1);
  EXPECT_EQ(Entries("sub"), std::set<std::string>{"New.Txt"});
  OpenFile("sub\\NEW.TXT", FileMode::kAppend, 1);  // the existing file, not a second one
  WriteText(1, "more");
  CloseFile(1);
  EXPECT_EQ(Entries("sub"), std::set<std::string>{"New.Txt"});
  EXPECT_EQ(ReadHostFile("sub/New.Txt"), "more");
}

TEST_F(DosNamesTest, ExecutablesAreCreatedRunnable) {
  // The umask belongs to the whole process, so it is fixed here for predictable modes and put back
  // at once after the files are made. With 022, 0777 becomes 0755 and 0666 becomes 0644.
  const mode_t mask = umask(022);
  // The last name, exe, has no dot, so it has no extension and must get the mode of a plain file.
  for (const char* name : {"tool.exe", "TOOL2.COM", "data.txt", "exe"}) {
    OpenFile(name, FileMode::kBinary, 1);
    CloseFile(1);
  }
  umask(mask);
  const auto modeOf = [](const char* path) {
    // Zeroed first, so a file that was not created gives mode 0 and fails the comparison.
    struct stat info {};
    stat(path, &info);
    return info.st_mode & 0777;
  };
  EXPECT_EQ(modeOf("tool.exe"), 0755u);
  EXPECT_EQ(modeOf("TOOL2.COM"), 0755u);
  EXPECT_EQ(modeOf("data.txt"), 0644u);
  EXPECT_EQ(modeOf("exe"), 0644u);
}

TEST_F(DosNamesTest, DeleteAndMakeDirectoryIgnoreCase) {
  fs::create_directory("Work");
  WriteHostFile("Work/Old.Log", "x");
  DeleteFiles("work\\OLD.LOG");
  EXPECT_TRUE(Entries("Work").empty());

  MakeDirectory("WORK\\Inner");
  EXPECT_EQ(Entries("Work"), std::set<std::string>{"Inner"});
  // Stays 0 if nothing is raised, so a missing error fails the comparison below.
  int number = 0;
  try {
    MakeDirectory("work\\INNER");
  } catch (const RuntimeError& error) {
    number = error.number();
  }
  EXPECT_EQ(number, kPathFileAccess) << "an existing directory in another case";
  MakeDirectory("work\\inner\\leaf\\");  // a trailing separator is allowed
  EXPECT_TRUE(fs::is_directory("Work/Inner/leaf"));
}

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class Patterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, MatchAsDosDoes) {
  EXPECT_EQ(MatchesDosPattern(GetParam().pattern, GetParam().name), GetParam().matches)
      << GetParam().pattern << " against " << GetParam().name;
}

// The name and the extension are matched separately: *.* takes readme, which has no extension, but
// * alone refuses qel.vrs, which has one. A question mark may stand for nothing at the end of a
// part, so ab?.dat takes ab.dat, but not in the middle, so a?c refuses ac. Text after a star still
// counts: a*z.txt refuses abc.txt.
INSTANTIATE_TEST_SUITE_P(
    DosNames, Patterns,
    ::testing::Values(PatternCase{"*.*", "qel.vrs", true}, PatternCase{"*.*", "readme", true},
                      PatternCase{"*.TXT", "notes.txt", true}, PatternCase{"*.txt", "notes.txt.bak", false},
                      PatternCase{"*", "readme", true}, PatternCase{"*", "qel.vrs", false},
                      PatternCase{"qel62pls.*", "QEL62PLS.CAB", true},
                      PatternCase{"qel62pls.*", "qel62pl.cab", false}, PatternCase{"?.dat", "a.dat", true},
                      PatternCase{"?.dat", "ab.dat", false}, PatternCase{"ab?.dat", "ab.dat", true},
                      PatternCase{"a?c", "ac", false}, PatternCase{"a*z.txt", "abcz.txt", true},
                      PatternCase{"a*z.txt", "abc.txt", false}, PatternCase{"\x8E*.*", "\x84rger.txt", true},
                      PatternCase{"exact.txt", "EXACT.TXT", true}),
    [](const ::testing::TestParamInfo<PatternCase>& testCase) {
      // Both strings go into the test name because patterns recur in the table and GoogleTest
      // needs each name to be unique.
      return test::SpelledName(testCase.param.pattern) + "_against_" + test::SpelledName(testCase.param.name);
    });

TEST_F(DosNamesTest, WildcardDeleteTakesOnlyMatchingFiles) {
  for (const char* name : {"a.txt", "B.TXT", "c.dat", "readme", ".hidden.txt"}) WriteHostFile(name, "x");
  // A directory whose name fits the pattern; it must survive the delete, as must the dot file.
  fs::create_directory("d.txt");
  DeleteFiles("*.txt");
  EXPECT_EQ(Entries(), (std::set<std::string>{"c.dat", "readme", ".hidden.txt", "d.txt"}));
  DeleteFiles("?.DAT");
  EXPECT_EQ(Entries(), (std::set<std::string>{"readme", ".hidden.txt", "d.txt"}));
}

TEST_F(DosNamesTest, WildcardDeleteWithAReadOnlyMatchDeletesNothing) {
  WriteHostFile("one.tmp", "x");
  WriteHostFile("two.tmp", "x");
  // On a POSIX host, deleting depends on the directory's permissions and not on the file's, so the
  // refusal has to come from the service looking at the mode. It must look at every match before
  // removing the first, or one.tmp could be gone by the time two.tmp is refused.
  chmod("two.tmp", 0444);
  int number = 0;
  try {
    DeleteFiles("*.tmp");
  } catch (const RuntimeError& error) {
    number = error.number();
  }
  EXPECT_EQ(number, kPathFileAccess);
  EXPECT_EQ(Entries(), (std::set<std::string>{"one.tmp", "two.tmp"}));
}

}  // namespace
}  // namespace qel
