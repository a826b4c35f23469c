// upgr62-pack version-file: the version file of an installed QEL 6.2.
#include <gtest/gtest.h>

#include <string>

#include "tools/pack/commands/pack_fixture.h"
#include "qel_settings.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

TEST_F(PackRefusalTest, VersionFileHoldsTheDefaultLineAndCrLf) {
  ASSERT_EQ(Pack({"version-file", "qel.vrs"}).status, 0);
  EXPECT_EQ(ReadHostFile("qel.vrs"), std::string(settings::kDefaultVersionLine) + "\r\n");
}

}  // namespace
}  // namespace qel::test
