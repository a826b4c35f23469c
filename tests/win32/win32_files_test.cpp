// The DOS file services on Windows, in a scratch directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/console/front_end.h"
#include "platform/dos_files/files.h"
#include "platform/dos_files/product_lock.h"
#include "platform/run/machine.h"
#include "platform/run/run_time_error.h"

namespace qel {
namespace {

class NoConsole final : public FrontEnd {
 public:
  void Present(const ScreenImage&, bool) override {}
  std::optional<DosKey> PollKey() override { return std::nullopt; }
  DosKey WaitKey(KeyWait) override { throw std::logic_error("no key in a file test"); }
  void Beep() override {}
  void Close(const ClosingMessage&) override {}
};

// A fresh directory made current for the test, and a machine.
class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    directory_ = std::filesystem::temp_directory_path() /
                 ("qel-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(directory_, ignored);
  }
  static std::string Contents(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void Write(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static int ErrorOf(const std::function<void()>& work) {
    try {
      work();
    } catch (const RuntimeError& error) {
      return error.number();
    }
    return 0;
  }

  NoConsole console_;
  MachineScope machine_{console_};
  std::filesystem::path previous_;
  std::filesystem::path directory_;
};

TEST_F(Win32Files, TextLinesEndAtCrLfCrOrLfAndAtCtrlZ) {
  Write("qel.vrs", std::string("first\r\nsecond\rthird\nfourth\x1A" "after"));
  OpenFile("QEL.VRS", FileMode::kInput, 1);  // any case finds the file
  EXPECT_EQ(ReadLine(1), "first");
  EXPECT_EQ(ReadLine(1), "second");
  EXPECT_EQ(ReadLine(1), "third");
  EXPECT_EQ(ReadLine(1), "fourth");
  EXPECT_TRUE(AtEndOfFile(1));
  EXPECT_EQ(ErrorOf([] { ReadLine(1); }), kInputPastEnd);
  CloseFile(1);
}

TEST_F(Win32Files, BinaryReadsPastTheEndZeroFill) {
  Write("data.bin", "abc");
  OpenFile("data.bin", FileMode::kBinary, 2);
  std::array<std::uint8_t, 5> bytes{};
  bytes.fill(0xFF);
  SetPosition(2, 1);
  ReadBytes(2, bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{'b', 'c', 0, 0, 0}));
  EXPECT_EQ(FilePosition(2), 6);
  const std::array<std::uint8_t, 2> more{'x', 'y'};
  SetPosition(2, 3);
  WriteBytes(2, more);
  EXPECT_EQ(FileLength(2), 5);
  CloseFile(2);
  EXPECT_EQ(Contents("data.bin"), "abcxy");
}

TEST_F(Win32Files, AReplacementTakesTheNameOnlyWhenCommitted) {
  Write("qel.vrs", "old");
  const std::array<std::uint8_t, 3> bytes{'n', 'e', 'w'};
  OpenReplacement("qel.vrs", 1);
  WriteBytes(1, bytes);
  EXPECT_EQ(Contents("qel.vrs"), "old");
  CommitReplacement(1, true);
  EXPECT_EQ(Contents("qel.vrs"), "new");

  OpenReplacement("qel.vrs", 1);
  WriteBytes(1, bytes);
  AbandonReplacement(1);
  EXPECT_EQ(Contents("qel.vrs"), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1) << "no temporary is left";
}

TEST_F(Win32Files, WrittenFilesAreFlushedEvenWhenSomeAreGoneAgain) {
  const std::array<std::uint8_t, 1> byte{'x'};
  for (const char* name : {"kept.dat", "qel62pls.cab"}) {
    OpenReplacement(name, 1);
    WriteBytes(1, byte);
    CommitReplacement(1);
  }
  DeleteFiles("qel62pls.cab");  // the upgrade deletes its temporaries before the version line
  MakeWrittenFilesDurable();
  EXPECT_EQ(Contents("kept.dat"), "x");
}

TEST_F(Win32Files, ReadOnlyFilesAreNeitherWrittenNorReplacedNorDeleted) {
  Write("locked.txt", "keep");
  SetFileAttributesW(L"locked.txt", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ErrorOf([] { OpenFile("locked.txt", FileMode::kOutput, 1); }), kPathFileAccess);
  EXPECT_EQ(ErrorOf([] { OpenReplacement("locked.txt", 1); }), kPathFileAccess);
  EXPECT_EQ(ErrorOf([] { DeleteFiles("*.txt"); }), kPathFileAccess);
  EXPECT_EQ(Contents("locked.txt"), "keep");
}

TEST_F(Win32Files, DeletesByPatternFollowTheDosRules) {
  for (const char* name : {"qel62pls.cab", "qel62pls.cod", "qel62pls.zip", "readme"}) Write(name, "x");
  DeleteFiles("QEL62PLS.C*");
  EXPECT_FALSE(NameExists("qel62pls.cab"));
  EXPECT_FALSE(NameExists("qel62pls.cod"));
  EXPECT_TRUE(NameExists("qel62pls.zip"));
  DeleteFiles("*");  // no dot: only names without an extension
  EXPECT_FALSE(NameExists("readme"));
  EXPECT_TRUE(NameExists("qel62pls.zip"));
  EXPECT_EQ(ErrorOf([] { DeleteFiles("*.cab"); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([] { DeleteFiles("nothere\\*.*"); }), kPathNotFound);
}

TEST_F(Win32Files, MissingFilesAndDirectoriesHaveTheirDosErrors) {
  EXPECT_EQ(ErrorOf([] { OpenFile("missing.txt", FileMode::kInput, 1); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([] { OpenFile("nodir\\file.txt", FileMode::kOutput, 1); }), kPathNotFound);
  MakeDirectory("sub");
  EXPECT_TRUE(DirectoryExists("SUB"));
  EXPECT_EQ(ErrorOf([] { MakeDirectory("sub"); }), kPathFileAccess);
  OpenFile("NUL", FileMode::kOutput, 3);
  WriteText(3, "nothing");
  CloseFile(3);
  EXPECT_EQ(ErrorOf([] { OpenFile("sub", FileMode::kInput, 1); }), kPathFileAccess);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A second run in the same directory stops before it changes anything; once
// the first run's machine is gone, a run may hold the directory again.
TEST_F(Win32Files, OneUpgradeAtATimeHoldsTheDirectory) {
  HoldProductDirectory();
  {
    NoConsole other;
    MachineScope second(other);
    EXPECT_EQ(ErrorOf([] { HoldProductDirectory(); }), 75);
    EXPECT_EQ(ErrorOf([] { OpenFile("NEW.DAT", FileMode::kOutput, 1); }), 75);
  }
  EXPECT_FALSE(NameExists("NEW.DAT"));
  EXPECT_EQ(ErrorOf([] { HoldProductDirectory(); }), 0);  // held already by this run
}

TEST_F(Win32Files, TheDirectoryIsFreeAgainWhenTheRunEnds) {
  {
    NoConsole first;
    MachineScope run(first);
    HoldProductDirectory();
  }
  NoConsole next;
  MachineScope run(next);
  EXPECT_EQ(ErrorOf([] { HoldProductDirectory(); }), 0);
}

}  // namespace
}  // namespace qel
