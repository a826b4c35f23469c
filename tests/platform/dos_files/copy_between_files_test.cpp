// Copies between open files: between the page caches where the two offsets
// lie alike within a page, through a chunk of memory where they do not. Both
// ways must give the same bytes, results and positions.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files/file_table.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

using test::ReadHostFile;
using test::WriteHostFile;

// Multiplying by an odd number gives 256 different bytes in a row, and the shifted index changes
// the pattern every 512 bytes. Byte 0 is 0 while byte 4096 is 8, so data misplaced by a whole page
// does not compare equal.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

std::string ReadAll(int number, std::size_t count) {
  std::vector<std::uint8_t> into(count);
  ReadBytes(number, into);
  return {into.begin(), into.end()};
}

// Members are destroyed in reverse order: the machine goes before the front end it refers to, and
// the scratch directory goes last.
class CopyBetweenFilesTest : public ::testing::Test {
 protected:
  test::ScratchDir directory;
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

// The two positions modulo 4096 decide whether the offsets lie alike: 4096 and 0 do, while 4097
// and 3 leave 1 and 3 and do not.
struct CopyCase {
  const char* what;
  std::int64_t from;   // source position
  std::int64_t to;     // target position (the target holds that many bytes before)
  std::int64_t count;  // asked for
};

TEST_F(CopyBetweenFilesTest, EveryPlacementCopiesTheSameBytes) {
  constexpr std::int64_t kSourceBytes = 3 * kFileBufferBytes + 1000;
  const std::string source = Pattern(static_cast<std::size_t>(kSourceBytes));
  // More than one buffer's worth, so a copy that stops after a single chunk is noticed.
  const std::int64_t chunkAndMore = static_cast<std::int64_t>(kFileBufferBytes) + 777;
  const CopyCase cases[] = {
      {"offsets alike, from the start", 0, 0, chunkAndMore},
      {"offsets alike a page apart", 4096, 0, chunkAndMore},
      {"offsets apart within the page", 124, 0, chunkAndMore},
      {"both offsets odd", 4097, 3, 2 * chunkAndMore},
      {"a few bytes, offsets apart", 5000, 1, 10},
      {"the source ends early, offsets alike", (kSourceBytes / 4096 - 2) * 4096, 0, 100000},
      {"the source ends early, offsets apart", kSourceBytes - 5000, 7, 100000},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile("source.bin", source);
    WriteHostFile("target.bin", std::string(static_cast<std::size_t>(c.to), 'T'));
    OpenFile("source.bin", FileMode::kBinaryReadOnly, 1);
    OpenFile("target.bin", FileMode::kBinary, 2);
    SetPosition(1, c.from);
    SetPosition(2, c.to);

    // A copy ends at the end of the source. In the last case 5000 bytes remain of the 100000 asked
    // for, so 5000 is the expected result.
    const std::int64_t expected = std::min(c.count, kSourceBytes - c.from);
    const std::int64_t copied = CopyBetweenFiles(1, 2, c.count);
    // A result of 0 means the host offers no such copy; the skip leaves the whole test, including
    // the remaining cases.
    if (copied == 0) GTEST_SKIP() << "the host cannot copy between these files";
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(FilePosition(1), c.from + expected);
    EXPECT_EQ(FilePosition(2), c.to + expected);
    // Closing comes before the comparison so that the host file is complete, and it frees numbers
    // 1 and 2 for the next case.
    CloseAllFiles();
    EXPECT_EQ(ReadHostFile("target.bin"),
              std::string(static_cast<std::size_t>(c.to), 'T') +
                  source.substr(static_cast<std::size_t>(c.from), static_cast<std::size_t>(expected)));
  }
}

TEST_F(CopyBetweenFilesTest, OffsetsApartStillHonourBothBuffers) {
  const std::string source = Pattern(200000);
  WriteHostFile("target.bin", "HEAD" + std::string(100, 'o'));
  OpenFile("source.bin", FileMode::kBinary, 1);
  WriteBytes(1, std::vector<std::uint8_t>(source.begin(), source.end()));  // still in the buffer
  OpenFile("target.bin", FileMode::kBinary, 2);
  EXPECT_EQ(ReadAll(2, 4), "HEAD");  // the target has read ahead
  // The source now stands at 10 and the target at 4, so the offsets differ within the page.
  SetPosition(1, 10);

  ASSERT_EQ(CopyBetweenFiles(1, 2, 150000), 150000);
  // Going back to 4 lands in the range that was read ahead; a stale buffer would return 'o'
  // characters here.
  SetPosition(2, 4);
  EXPECT_EQ(ReadAll(2, 10), source.substr(10, 10)) << "the copy, not what was read ahead";
  CloseAllFiles();
  EXPECT_EQ(ReadHostFile("target.bin"), "HEAD" + source.substr(10, 150000));
}

// The child exits with the error number the copy met (0 for none).
[[noreturn]] void CopyApartUnderFileSizeLimit() {
  // The limit applies to the whole process, so this must run in a child and never in the test
  // program itself.
  test::LimitFileSizes(1000);
  int number = 0;
  try {
    OpenFile("source.bin", FileMode::kBinaryReadOnly, 1);
    OpenFile("copy.bin", FileMode::kBinary, 2);
    // Position 13 against 0 in the target forces the way through memory; 5987 bytes remain, so the
    // 5000 asked for run into the limit and not into the end of the source.
    SetPosition(1, 13);
    CopyBetweenFiles(1, 2, 5000);
  } catch (const RuntimeError& error) {
    number = error.number();
  }
  // Leaves without running destructors or exit handlers, so the child does not remove the scratch
  // directory the parent still uses.
  _exit(number);
}

TEST_F(CopyBetweenFilesTest, AFullDiskWithOffsetsApartIsErrorSixtyOne) {
  // Written by the parent, where no limit holds, as 6000 bytes would already exceed the child's
  // 1000. The expected exit also rules out a child killed by a signal.
  WriteHostFile("source.bin", Pattern(6000));
  EXPECT_EXIT(CopyApartUnderFileSizeLimit(), ::testing::ExitedWithCode(kDiskFull), "");
}

}  // namespace
}  // namespace qel
