// upgr62-pack list: the records of a built installer or a record container
// at their offsets, and what a file is when the option names the other kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/pack/commands/pack_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// A row gives name, size and offset. The extractor's record begins where the program ends, and the
// step-up record follows it after 124 bytes and the extractor's data, as StepUpOffset() adds up.
TEST_F(BuiltInstallerTest, ListShowsBothRecordsAtTheirOffsets) {
  const ProcessResult listed = Pack({"list", "upgr62.exe"});
  ASSERT_EQ(listed.status, 0) << listed.err;

  const auto lines = Words(listed.out);
  const std::vector<std::string> extractor{"pkunzip.exe", std::to_string(ExtractorSize()),
                                           std::to_string(ProgramSize())};
  const std::vector<std::string> stepUp{"qel62pls.cod", std::to_string(StepUpSize()),
                                        std::to_string(StepUpOffset())};
  EXPECT_NE(std::find(lines.begin(), lines.end(), extractor), lines.end()) << listed.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), stepUp), lines.end()) << listed.out;
  // The end marker is the last 8 bytes of the installer, which StepUpSize() subtracts too.
  EXPECT_NE(listed.out.find("end marker at offset " + std::to_string(installer_.size() - 8)),
            std::string::npos);
}

TEST_F(BuiltInstallerTest, ListReadsAContainerToo) {
  ASSERT_EQ(Pack({"cab", "plus", "plus.cab"}).status, 0);

  const ProcessResult listed = Pack({"list", "plus.cab"});

  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto lines = Words(listed.out);
  // No option names the kind here, so the first line shows that list found it out from the file.
  EXPECT_EQ(lines.front(), (std::vector<std::string>{"record", "container"}));
  const std::vector<std::string> exe{"qel.exe", "70000", "0"};
  // The second record starts after the first one's 124 bytes and its 70000 bytes of data, at
  // 70124; offsets in a container count from the start of the file.
  const std::vector<std::string> marker{"qel.mgm", "6", std::to_string(124 + 70000)};
  EXPECT_NE(std::find(lines.begin(), lines.end(), exe), lines.end()) << listed.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), marker), lines.end()) << listed.out;
}

TEST_F(BuiltInstallerTest, ListSaysWhatAFileIsWhenTheOptionNamesTheOtherKind) {
  ASSERT_EQ(Pack({"cab", "plus", "plus.cab"}).status, 0);

  // Both files are sound, and each is read under the option meant for the other, so the refusal
  // has to name what the file is and not call it damaged.
  const ProcessResult asContainer = Pack({"list", "--container", "upgr62.exe"});
  const ProcessResult asPayload = Pack({"list", "--payload", "plus.cab"});

  EXPECT_EQ(asContainer.status, 1);
  EXPECT_NE(asContainer.err.find("\"upgr62.exe\" is a built installer, not a record container"),
            std::string::npos)
      << asContainer.err;
  EXPECT_EQ(asPayload.status, 1);
  EXPECT_NE(asPayload.err.find("\"plus.cab\" is a record container, not a built installer"),
            std::string::npos)
      << asPayload.err;
}

}  // namespace
}  // namespace qel::test
