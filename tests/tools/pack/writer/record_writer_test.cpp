// The packer's side of the records: the bytes it lays out, the names it
// refuses, and that its files appear whole or not at all.
#include "pack/writer/record_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <vector>

#include "core/posix/unique_fd.h"
#include "support/records_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

TEST(RecordHeaderLayout, NameIsSpacePaddedAndLengthLittleEndian) {
  // Four different bytes in the length show their order: 0x01020304 must come out as 04 03 02 01.
  // The name takes 12 bytes, which leaves 108 of the 120 for spaces.
  const std::string header = RecordHeader("sub\\data.bin", 0x01020304);
  ASSERT_EQ(header.size(), 124u);
  EXPECT_EQ(header.substr(0, 12), "sub\\data.bin");
  EXPECT_EQ(header.substr(12, 108), std::string(108, ' '));
  EXPECT_EQ(header.substr(120), "\x04\x03\x02\x01");
  EXPECT_EQ(BuildRecord("a", "xyz"), RawRecord("a", "xyz"));
}

TEST(RecordHeaderLayout, LengthBeyondTheFormatIsRefused) {
  // 2147483647 is the largest signed 32-bit number; one more is refused.
  EXPECT_NO_THROW(RecordHeader("a", 2147483647));
  EXPECT_THROW(RecordHeader("a", 2147483648), PackError);
}

TEST(RecordNameRules, AcceptsOrdinaryNames) {
  // Dots are refused only as a whole ".." part, as in "..\\evil.txt" further down; "..." and "..x"
  // are names. 120 bytes fill the field with no space left over.
  for (const std::string& name : std::vector<std::string>{
           "data.bin", "sub\\data.bin", "\\data.bin", "a b.txt", "a\\b\\c\\d.e", "...",
        "sub\\..x", "na\x81me", "qel.mgm", std::string(120, 'n'), "ab:c" /* a colon after the first character is a name */}) {
    EXPECT_EQ(RecordNameProblem(name), "") << name;
  }
}

// Names the reader would read differently from what was written.
TEST(RecordNameRules, RefusesNamesTheFieldCannotCarry) {
  // A space at the end could not be told from the padding, and 121 bytes are one more than the
  // field has.
  for (const std::string& name : std::vector<std::string>{
           std::string(), std::string(121, 'n'), "trailing.txt ", "sub\\", "\\"}) {
    EXPECT_NE(RecordNameProblem(name), "") << '"' << name << '"';
    EXPECT_THROW(RecordHeader(name, 0), PackError) << '"' << name << '"';
  }
}

// The tests list the whole current directory, so each needs one that holds nothing but its own
// files.
class RecordWriterFilesTest : public RecordsTest {};

TEST_F(RecordWriterFilesTest, ContainerIsTheRecordsBackToBack) {
  WriteHostFile("one", "first");
  WriteHostFile("two", "");
  // The name in the record comes first, then the file its data are read from.
  const std::vector<RecordFile> records = {{"one.txt", "one"}, {"sub\\two.txt", "two"}};

  WriteRecordContainer("plain.cab", records, false);
  WriteRecordContainer("marked.cab", records, true);

  // An empty file still gives a record, its header alone.
  const std::string expected = RawRecord("one.txt", "first") + RawRecord("sub\\two.txt", "");
  EXPECT_EQ(ReadHostFile("plain.cab"), expected);
  EXPECT_EQ(ReadHostFile("marked.cab"), expected + std::string(4, '\0'));
}

// Larger than the chunk the writer streams through.
TEST_F(RecordWriterFilesTest, LargeDataFileIsStreamedUnchanged) {
  const std::string data = PatternBytes(3 * 1024 * 1024 + 17, 5);
  WriteHostFile("big", data);
  {
    // The inner scope closes the descriptor before the file is read back.
    const posix::UniqueFd out(open("record", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(out.valid());
    WriteRecordFromFile(out.get(), "big.bin", "big");
  }
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
  EXPECT_TRUE(ReadHostFile("record") == RawRecord("big.bin", data));
}

TEST_F(RecordWriterFilesTest, FailedContainerLeavesTheOldOneUntouched) {
  WriteHostFile("box.cab", "older container");
  WriteHostFile("one", "first");
  // Both lists begin with a good record, so the failure comes from the second: once from its file,
  // once from its name.
  const std::vector<RecordFile> bad[] = {
      {{"one.txt", "one"}, {"missing.txt", "no-such-file"}},
      {{"one.txt", "one"}, {"..\\evil.txt", "one"}},
  };
  for (const auto& records : bad) {
    EXPECT_THROW(WriteRecordContainer("box.cab", records, true), PackError);
    EXPECT_EQ(ReadHostFile("box.cab"), "older container");
    // No half-written file may stay behind either.
    EXPECT_EQ(TreeEntries("."), (std::set<std::string>{"box.cab", "one"}));
  }
}

TEST_F(RecordWriterFilesTest, PayloadFollowsACopyOfTheExecutable) {
  const std::string program = PatternBytes(5000, 6);
  WriteHostFile("program", program);
  fs::permissions("program", fs::perms::owner_all);
  WriteHostFile("one", "first");
  const std::vector<RecordFile> records = {{"one.txt", "one"}};

  // Returns where the records begin, which is the executable's size and the number in the trailer.
  EXPECT_EQ(AppendPayload("program", records, "packed"), 5000u);

  EXPECT_EQ(ReadHostFile("packed"), program + RawRecord("one.txt", "first") + RawTrailer(5000));
  EXPECT_EQ(ReadHostFile("program"), program);
  EXPECT_NE(fs::status("packed").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(RecordWriterFilesTest, PayloadRefusesToOverwriteItsOwnExecutable) {
  WriteHostFile("program", "MZ");
  // Even with no records to add, the call must be refused.
  const std::vector<RecordFile> none;
  EXPECT_THROW(AppendPayload("program", none, "program"), PackError);
  EXPECT_THROW(AppendPayload("no-such-program", none, "packed"), PackError);
  EXPECT_EQ(ReadHostFile("program"), "MZ");
  EXPECT_EQ(TreeEntries("."), (std::set<std::string>{"program"}));
}

}  // namespace
}  // namespace qel::test
