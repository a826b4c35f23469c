// upgr62-pack contents: the plus files inside a built installer, as the
// installer will write them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pack/commands/pack_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

TEST_F(BuiltInstallerTest, ContentsListsThePlusFilesWithSizeAndCrc) {
  const ProcessResult listed = Pack({"contents", "upgr62.exe"});
  ASSERT_EQ(listed.status, 0) << listed.err;

  const std::string exe = Bytes(70000, 9);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lx",
                crc32_z(0, reinterpret_cast<const Bytef*>(exe.data()), exe.size()));
  const auto lines = Words(listed.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::vector<std::string>{"qel.exe", "70000", crc}),
            lines.end())
      << listed.out;
  EXPECT_NE(listed.out.find("2 files, 70006 bytes"), std::string::npos) << listed.out;
  EXPECT_EQ(ListTree("."), (std::vector<std::string>{"plus/", "plus/qel.exe", "plus/qel.mgm",
                                                     "program", "upgr62.exe", "upgr62.exe.sha256"}));
}

}  // namespace
}  // namespace qel::test
