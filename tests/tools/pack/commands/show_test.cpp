// upgr62-pack show: the release settings an installer carries, and the
// damage its checksum finds.
#include <gtest/gtest.h>

#include <string>

#include "tools/pack/commands/pack_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

TEST_F(PackReleaseTest, ShowNamesADamagedInstallerAndAProgramWithAnEmptyBlock) {
  ASSERT_EQ(Pack(BuildWith({"--support-address", kAddress})).status, 0);
  std::string damaged = ReadHostFile("upgr62.exe");
  damaged[damaged.size() - 100] = static_cast<char>(damaged[damaged.size() - 100] ^ 1);
  WriteHostFile("damaged.exe", damaged);
  const ProcessResult shown = Pack({"show", "damaged.exe"});
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(shown.err.find("is damaged: its checksum is"), std::string::npos) << shown.err;
  EXPECT_NE(shown.out.find(kAddress), std::string::npos) << shown.out;

  const ProcessResult program = Pack({"show", KitProgram("upgr62").string()});
  EXPECT_EQ(program.status, 0) << program.err;
  EXPECT_NE(program.out.find("release block     empty"), std::string::npos) << program.out;

  const ProcessResult other = Pack({"show", KitProgram("pkunzip.exe").string()});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("not an installer of this kit"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace qel::test
