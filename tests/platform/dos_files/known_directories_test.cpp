// The files of one directory look its levels up once; whatever takes a
// level's place afterwards (another program, the host, a change of the
// current directory) must still be found, as a look-up level by level finds it.
#include "platform/dos_files/posix/known_directories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/host_names.h"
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

class KnownDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories("lib/help"); }

  // Writes a file as the container extraction does.
  static void Write(const std::string& dosName, std::string_view bytes) {
    OpenReplacement(dosName, 1);
    WriteBytes(1, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    CommitReplacement(1);
  }

  test::ScratchDir scratch;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(KnownDirectoriesTest, FilesOfOneDirectoryLearnItsWayOnceAndAreFoundByAnyCase) {
  Write(".\\lib\\help\\a.hlp", "a");
  EXPECT_NE(FindKnownDirectory(".\\lib\\help\\"), nullptr) << "the directory of the first file is known";
  Write(".\\lib\\help\\b.hlp", "b");
  WriteHostFile("lib/help/C.HLP", "old");
  Write(".\\lib\\help\\c.hlp", "c");
  EXPECT_EQ(ReadHostFile("lib/help/C.HLP"), "c") << "an entry another program made is replaced, not doubled";
  EXPECT_FALSE(fs::exists("lib/help/c.hlp"));
  EXPECT_EQ(ResolveDosName(".\\lib\\help\\A.HLP").path, "./lib/help/a.hlp");
  EXPECT_TRUE(ResolveDosName(".\\lib\\help\\d.hlp").missing);
  EXPECT_FALSE(ResolveDosName(".\\lib\\help\\b.hlp").missing);
}

// Every way a level can lose its place: renamed away with another case put
// there, removed, or the current directory changed to one with its own tree.
TEST_F(KnownDirectoriesTest, ALevelThatLosesItsPlaceIsLookedUpAgain) {
  Write(".\\lib\\help\\a.hlp", "1");
  fs::rename("lib/help", "lib/old");
  fs::create_directory("lib/HELP");
  Write(".\\lib\\help\\a.hlp", "2");
  EXPECT_EQ(ReadHostFile("lib/HELP/a.hlp"), "2") << "an inner level renamed, another case in its place";
  EXPECT_EQ(ReadHostFile("lib/old/a.hlp"), "1");

  fs::rename("lib", "lib-old");
  fs::create_directories("Lib/Help");
  Write(".\\lib\\help\\a.hlp", "3");
  EXPECT_EQ(ReadHostFile("Lib/Help/a.hlp"), "3") << "an outer level renamed";

  fs::create_directories("real/help");
  fs::remove_all("Lib");
  fs::create_directory_symlink("real", "lib");
  Write(".\\lib\\help\\a.hlp", "link");
  fs::rename("lib", "link-old");
  fs::create_directories("LIB/help");
  Write(".\\lib\\help\\a.hlp", "after");
  EXPECT_EQ(ReadHostFile("LIB/help/a.hlp"), "after") << "a level that is a link renamed away";
  EXPECT_EQ(ReadHostFile("real/help/a.hlp"), "link");

  fs::create_directories("other/Lib/help");
  fs::current_path("other");
  Write(".\\lib\\help\\a.hlp", "4");
  fs::current_path("..");
  EXPECT_EQ(ReadHostFile("other/Lib/help/a.hlp"), "4") << "the current directory changed";

  fs::remove_all("LIB");
  EXPECT_THROW(Write(".\\lib\\help\\a.hlp", "5"), RuntimeError) << "a directory removed is missing again";
}

}  // namespace
}  // namespace qel
