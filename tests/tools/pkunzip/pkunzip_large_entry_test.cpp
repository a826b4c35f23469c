// Entries larger than the extractor's write block come out byte for byte:
// the data are gathered into whole blocks, and the last, partial block and
// the block boundaries are where a gathering fault would show.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/scratch_dir.h"
#include "support/child_process.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from block to block, so that a block written twice or in
// the wrong place is seen; half of them repeat, so that deflate has work.
std::string EntryBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::uint32_t state = 62;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = (i / 4096) % 2 == 0 ? static_cast<char>(state >> 24) : static_cast<char>('a' + i % 23);
  }
  return bytes;
}

struct LargeEntryCase {
  const char* label;
  const char* method;  // zip's compression option
};

using test::PrintTo;

class PkunzipLargeEntryTest : public ::testing::TestWithParam<LargeEntryCase> {
 protected:
  ScratchDir scratch_;
};

TEST_P(PkunzipLargeEntryTest, ComesOutByteForByte) {
  // 256 KiB is the write block: several whole blocks, one byte short of one,
  // exactly one, and a few bytes.
  const std::vector<std::size_t> sizes = {4 * 262144 + 12345, 262143, 262144, 3};
  fs::create_directory("src");
  fs::create_directory("out");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    WriteHostFile("src/entry" + std::to_string(i) + ".bin", EntryBytes(sizes[i]));
  }
  const ProcessResult made =
      RunProcess("/usr/bin/env", {"zip", "-q", "-r", GetParam().method, "../test.zip", "."}, "src");
  ASSERT_EQ(made.status, 0) << made.err;

  const ProcessResult run = RunProcess(KitProgram("pkunzip.exe"), {"test.zip", "out"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string name = "entry" + std::to_string(i) + ".bin";
    EXPECT_TRUE(ReadHostFile("out/" + name) == EntryBytes(sizes[i])) << name << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, PkunzipLargeEntryTest,
                         ::testing::Values(LargeEntryCase{"Stored", "-0"}, LargeEntryCase{"Deflated", "-6"}),
                         [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace qel::test
