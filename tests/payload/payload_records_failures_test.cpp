// How record extraction stops: refused names and lengths, read-only files,
// a full disk; and that nothing is lost or left open when it does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "pack/writer/record_writer.h"
#include "payload/payload_records.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "support/file_size_limit.h"
#include "support/records_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// The extraction runs one level down, so that a name reaching outside would
// show up in the listing of the scratch directory.
class RecordFailuresTest : public RecordsTest {
 protected:
  void SetUp() override {
    fs::create_directory("inner");
    fs::current_path("inner");
  }
  // Lists from the scratch directory and not from the current one, so what belongs here starts
  // with inner/ and a file one level too high would stand without it.
  std::set<std::string> Everything() const { return TreeEntries(Here()); }
};

// The name is a std::string because one of the cases holds a zero byte.
struct RefusedName {
  const char* why;
  std::string name;
};

// Both the extraction and the packer are tested with this list, so a new entry must be refused by
// both. The length 14 is 3 characters, the zero byte and 10 more; without it the name would end at
// "nul".
const RefusedName kRefusedNames[] = {
    {"parent level", "..\\evil.bin"},
    {"parent level after a sub-directory", "sub\\..\\..\\evil.bin"},
    {"parent level after a leading backslash", "\\..\\evil.bin"},
    {"parent directory itself", ".."},
    {"parent level at the end", "sub\\.."},
    {"parent level with trailing spaces", "..  \\evil.bin"},
    {"drive", "C:evil.bin"},
    {"drive and root", "c:\\evil.bin"},
    {"drive after a leading backslash", "\\C:\\evil.bin"},
    {"slash", "sub/evil.bin"},
    {"host absolute path", "/tmp/evil.bin"},
    {"control character", "bad\x01name.bin"},
    {"tab", "tab\tname.bin"},
    {"zero byte inside", std::string("nul\0inside.bin", 14)},
    {"only spaces", "   "},
    {"only backslashes", "\\\\\\"},
};

TEST_F(RecordFailuresTest, NameReachingOutsideStopsWithMinusTwoAndCreatesNothingForIt) {
  for (const RefusedName& refused : kRefusedNames) {
    // The refused record stands between two good ones: before.bin must be written and stay,
    // after.bin must never be reached.
    WriteHostFile("box.cab", RawRecord("before.bin", "b") + RawRecord(refused.name, "evil") +
                                 RawRecord("after.bin", "a"));
    EXPECT_EQ(ExtractRecords("box.cab", ".\\"), -2) << refused.why;
    EXPECT_EQ(Everything(), (std::set<std::string>{"inner/", "inner/box.cab", "inner/before.bin"}))
        << refused.why;
    EXPECT_EQ(FreeFileNumber(), 1) << refused.why << ": a file was left open";
    // Removed so that the next round shows again that the record in front was written.
    fs::remove("before.bin");
  }
}

// The packer refuses exactly the names the installer would refuse.
TEST(RecordNameRules, PackerRefusesWhatTheInstallerRefuses) {
  for (const RefusedName& refused : kRefusedNames) {
    // An empty string means the name is acceptable; the wording of a refusal is not tested.
    EXPECT_NE(RecordNameProblem(refused.name), "") << refused.why;
  }
}

TEST_F(RecordFailuresTest, LengthOfTwoGigabytesOrMoreStopsWithMinusTwoAndWritesNothing) {
  // 0x80000000 is 2^31, the first length too large for a signed 32-bit number, and 0xFFFFFFFF is
  // the largest the field can hold.
  for (const std::uint32_t length : {0x80000000u, 0xFFFFFFFFu}) {
    WriteHostFile("box.cab", RawRecordHead("sub\\big.bin", length) + PatternBytes(1000, 1));
    EXPECT_EQ(ExtractRecords("box.cab", ".\\"), -2) << length;
    // Not even sub/ may appear, so the length has to be refused before the directories of the name
    // are made.
    EXPECT_EQ(Everything(), (std::set<std::string>{"inner/", "inner/box.cab"})) << length;
  }
}

TEST_F(RecordFailuresTest, FailedPayloadExtractionClosesThePayloadStream) {
  // The trailer gives 10 as the payload's start, just behind the ten bytes that stand for the
  // program.
  WriteHostFile("upgr62.exe", PatternBytes(10, 1) + RawRecord("..\\evil.bin", "x") + RawTrailer(10));
  ExtractPayload("upgr62.exe", ".\\");
  EXPECT_EQ(FreeFileNumber(), 1);
  EXPECT_EQ(Everything(), (std::set<std::string>{"inner/", "inner/upgr62.exe"}));
}

TEST_F(RecordFailuresTest, ReadOnlyExistingFileIsRefusedAndKept) {
  WriteHostFile("data.bin", "precious");
  fs::permissions("data.bin", fs::perms::owner_read | fs::perms::group_read);
  WriteHostFile("box.cab", RawRecord("data.bin", "overwritten"));

  EXPECT_EQ(ExtractRecords("box.cab", ".\\"), -2);
  EXPECT_EQ(ReadHostFile("data.bin"), "precious");
  // The full listing also shows that no temporary file stays behind after the refusal.
  EXPECT_EQ(Everything(), (std::set<std::string>{"inner/", "inner/box.cab", "inner/data.bin"}));
  EXPECT_EQ(FreeFileNumber(), 1);
}

TEST_F(RecordFailuresTest, DirectoryInTheWayOfAFileStopsWithMinusTwo) {
  fs::create_directory("data.bin");
  WriteHostFile("box.cab", RawRecord("data.bin", "x"));
  EXPECT_EQ(ExtractRecords("box.cab", ".\\"), -2);
  EXPECT_TRUE(fs::is_directory("data.bin"));
}

// Runs body in a child process whose files may grow to at most fileSizeLimit
// bytes, the way a full disk stops writes; returns the child's exit code.
int RunWithFileSizeLimit(rlim_t fileSizeLimit, const std::function<int()>& body) {
  // Output still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // The child ends with 100 if the limit could not be set and 101 if body threw, so body should
    // return other values, within 0 to 255.
    int code = 100;
    if (LimitFileSizes(fileSizeLimit)) {
      try {
        code = body();
      } catch (...) {
        code = 101;
      }
    }
    // The child must end here: returning, or letting an exception out, would carry on with the
    // parent's tests in a second process. _exit also skips the exit handlers and buffers copied
    // from the parent.
    _exit(code);
  }
  int status = 0;
  // -1 stands for a failed fork or wait, and for a child ended by a signal, which has no exit
  // code.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(RecordFailuresTest, FullDiskGivesMinusOneAndKeepsTheFileBeingReplaced) {
  const std::string old = PatternBytes(3000, 1);
  WriteHostFile("data.bin", old);
  // The container is written before any limit applies. Under the limit of 100000 bytes first.bin
  // fits, while the 300000 bytes for data.bin do not.
  WriteHostFile("box.cab",
                RawRecord("first.bin", "fits") + RawRecord("data.bin", PatternBytes(300000, 2)));

  for (const bool hostCopy : {true, false}) {
    const int code = RunWithFileSizeLimit(100000, [hostCopy] {
      // This changes the setting in the child's memory only, so the parent has nothing to restore.
      SetHostCopyEnabled(hostCopy);
      // An exit code has only 8 bits and no sign, so the result is moved up by 10: -1 arrives as
      // 9, -2 as 8 and success as 10.
      return ExtractRecords("box.cab", ".\\") + 10;
    });

    EXPECT_EQ(code, 9) << "host copy " << hostCopy << ": ExtractRecords gave " << code - 10;
    EXPECT_EQ(ReadHostFile("data.bin"), old) << "host copy " << hostCopy;
    EXPECT_EQ(ReadHostFile("first.bin"), "fits") << "host copy " << hostCopy;
    EXPECT_EQ(Everything(), (std::set<std::string>{"inner/", "inner/box.cab", "inner/data.bin",
                                                   "inner/first.bin"}))
        << "host copy " << hostCopy << ": a temporary file was left behind";
    std::filesystem::remove("first.bin");
  }
}

}  // namespace
}  // namespace qel::test
