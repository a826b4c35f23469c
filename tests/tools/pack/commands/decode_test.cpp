// upgr62-pack decode: a step-up file decoded as the installer decodes it,
// and nothing written for what is no step-up file of this build's keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/pack/commands/pack_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

TEST_F(PackRefusalTest, DecodeRefusesWhatDoesNotDecodeIntoAZipArchiveUnlessRaw) {
  WriteHostFile("plain.zip", "PK\x03\x04 a ZIP archive, not enciphered");
  ASSERT_EQ(Pack({"encode", "plain.zip", "good.cod"}).status, 0);

  const ProcessResult notStepUp = Pack({"decode", "plain.zip", "out.bin"});
  EXPECT_EQ(notStepUp.status, 1);
  EXPECT_NE(notStepUp.err.find("does not decode into a ZIP archive with this packer's keys"),
            std::string::npos)
      << notStepUp.err;
  EXPECT_FALSE(fs::exists("out.bin"));

  EXPECT_EQ(Pack({"decode", "good.cod", "good.zip"}).status, 0);
  EXPECT_EQ(ReadHostFile("good.zip"), ReadHostFile("plain.zip"));
  EXPECT_EQ(Pack({"decode", "--raw", "plain.zip", "raw.bin"}).status, 0);
  EXPECT_EQ(ReadHostFile("raw.bin").size(), ReadHostFile("plain.zip").size());
}

}  // namespace
}  // namespace qel::test
