// upgr62-pack encode: the step-up cipher of this build, the inverse of the
// installer's decoding.
#include <gtest/gtest.h>

#include <string>

#include "tools/pack/commands/pack_fixture.h"
#include "payload/step_up_decoder.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

TEST_F(PackRefusalTest, EncodeAndDecodeAreInverseAndMatchTheInstaller) {
  const std::string original = Bytes(2000, 7);  // three blocks, the last one short
  WriteHostFile("plain.bin", original);

  ASSERT_EQ(Pack({"encode", "plain.bin", "coded.bin"}).status, 0);
  ASSERT_EQ(Pack({"decode", "--raw", "coded.bin", "back.bin"}).status, 0);

  EXPECT_NE(ReadHostFile("coded.bin"), original);
  EXPECT_EQ(ReadHostFile("coded.bin").size(), original.size());
  EXPECT_EQ(ReadHostFile("back.bin"), original);
  ScriptedFrontEnd frontEnd;
  MachineScope scope(frontEnd);
  DecodeStepUpFile("coded.bin", "installer.bin");
  EXPECT_EQ(ReadHostFile("installer.bin"), original);
}

}  // namespace
}  // namespace qel::test
