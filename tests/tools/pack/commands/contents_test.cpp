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

// The row sought holds a name, a size and a CRC; the total covers both files of the fixture's
// tree, the 70000 bytes of qel.exe and the 6 of "marker" in qel.mgm.
TEST_F(BuiltInstallerTest, ContentsListsThePlusFilesWithSizeAndCrc) {
  const ProcessResult listed = Pack({"contents", "upgr62.exe"});
  ASSERT_EQ(listed.status, 0) << listed.err;

  // The same count and seed as in BuiltInstallerTest::SetUp, so these are the bytes of
  // plus/qel.exe, and zlib gives a checksum to compare with that does not come from the packer.
  const std::string exe = Bytes(70000, 9);
  // Eight hexadecimal digits, padded with zeros on the left, and the terminating NUL.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lx",
                crc32_z(0, reinterpret_cast<const Bytef*>(exe.data()), exe.size()));
  const auto lines = Words(listed.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::vector<std::string>{"qel.exe", "70000", crc}),
            lines.end())
      << listed.out;
  EXPECT_NE(listed.out.find("2 files, 70006 bytes"), std::string::npos) << listed.out;
  // Reading the installer must leave nothing behind: the tree holds what the fixture wrote and
  // what the build put out.
  EXPECT_EQ(ListTree("."), (std::vector<std::string>{"plus/", "plus/qel.exe", "plus/qel.mgm",
                                                     "program", "upgr62.exe", "upgr62.exe.sha256"}));
}

// Litter the installer carries is marked; with --plus, what the tree holds
// and the installer does not is listed; --json gives both.
TEST_F(PackRefusalTest, ContentsMarksLitterAndListsWhatWasLeftOut) {
  // The --exclude options below keep the first and the third out of the installer; the second and
  // the fourth go in and are its litter.
  for (const char* file : {"plus/.git/config", "plus/docs/Thumbs.db", "plus/docs/drafts/a.txt", "plus/keep.txt~"}) {
    fs::create_directories(fs::path(file).parent_path());
    WriteHostFile(file, "x");
  }
  // The command is spelled out because Build() takes no --exclude.
  ASSERT_EQ(Pack({"build", "-q", "--allow-placeholder", "--program", "program", "--extractor",
                  KitProgram("pkunzip.exe").string(), "--plus", "plus", "--output", "upgr62.exe", "--exclude",
                  "drafts", "--exclude", ".git"})
                .status,
            0);
  const ProcessResult listed = Pack({"contents", "--plus", "plus", "upgr62.exe"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto lines = Words(listed.out);
  // Compares a whole row, so a word too many fails as well: the qel.mgm row below thereby proves
  // that it carries no litter note.
  const auto has = [&](const std::vector<std::string>& words) {
    return std::find(lines.begin(), lines.end(), words) != lines.end();
  };
  EXPECT_TRUE(has({"docs\\Thumbs.db", "1", "8cdc1683", "litter:", "a", "file", "Windows", "Explorer", "leaves"}))
      << listed.out;
  EXPECT_TRUE(has({"keep.txt~", "1", "8cdc1683", "litter:", "an", "editor's", "backup"})) << listed.out;
  EXPECT_TRUE(has({"qel.mgm", "6", "82cf20fe"})) << listed.out;
  EXPECT_NE(listed.out.find("2 of them litter"), std::string::npos) << listed.out;
  // Names left out keep the host's forward slashes, while names inside the installer are printed
  // with backslashes.
  EXPECT_NE(listed.out.find("2 files of the plus directory are not in it:\n  left out \".git/config\"\n"
                            "  left out \"docs/drafts/a.txt\"\n"),
            std::string::npos)
      << listed.out;

  const ProcessResult json = Pack({"contents", "--json", "--plus", "plus", "upgr62.exe"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"name\":\"docs\\\\Thumbs.db\",\"size\":1,\"crc32\":\"8cdc1683\",\"litter\":"
                          "\"a file Windows Explorer leaves\"}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"name\":\"qel.mgm\",\"size\":6,\"crc32\":\"82cf20fe\",\"litter\":null}"),
            std::string::npos)
      << json.out;
  EXPECT_TRUE(json.out.ends_with(",\"left_out\":[\".git/config\",\"docs/drafts/a.txt\"]}\n")) << json.out;
  // Without --plus nothing was compared, and the field stays in place with null instead of an
  // array.
  const ProcessResult without = Pack({"contents", "--json", "upgr62.exe"});
  EXPECT_TRUE(without.out.ends_with(",\"left_out\":null}\n")) << without.out;
}

}  // namespace
}  // namespace qel::test
