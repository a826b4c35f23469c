// The packer's figure of an upgrade's peak need: the installer's own in a
// product directory without the plus files, printed by show, and a warning
// of build's where it is far above the disk-space question's "about 4MB".
#include "pack/upgrade_need.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "payload/upgrade_preflight.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "tools/pack/commands/pack_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using pack::kQuestionsRoomBytes;
using pack::MegabytesText;
using pack::UpgradePeakNeed;

// The installer's measure, taken in the current directory.
std::int64_t InstallersMeasure() {
  ScriptedFrontEnd frontEnd;
  MachineScope machine(frontEnd);
  return UpgradePeakNeedBytes("upgr62.exe", 4096);
}

std::string Warning(const ProcessResult& built) {
  const std::size_t at = built.err.find("warning: the upgrade needs");
  return at == std::string::npos ? std::string() : built.err.substr(at);
}

TEST_F(PackReleaseTest, TheVendorsFigureIsTheInstallersAndShowPrintsIt) {
  for (const bool large : {false, true}) {
    // Data that do not compress make every stage as large as the files.
    if (large) WriteHostFile("plus/big.dat", Bytes(5'000'000, 7));
    const ProcessResult built = Pack(BuildWith({"--support-address", kAddress}));
    ASSERT_EQ(built.status, 0) << built.err;
    const std::optional<std::int64_t> need = UpgradePeakNeed("upgr62.exe");
    ASSERT_TRUE(need.has_value());
    EXPECT_EQ(*need, InstallersMeasure()) << large;
    if (large) {
      EXPECT_GE(*need, 4 * 5'000'000);
    }

    const ProcessResult shown = Pack({"show", "upgr62.exe"});
    EXPECT_NE(shown.out.find("peak need         " + std::to_string(*need) + " bytes (" + MegabytesText(*need) + ")"),
              std::string::npos)
        << shown.out;
    // The warning comes exactly where the need is above 8 MB, with the figure.
    if (*need > kQuestionsRoomBytes) {
      EXPECT_NE(Warning(built).find("needs " + MegabytesText(*need) + " at its peak"), std::string::npos) << built.err;
    } else {
      EXPECT_EQ(Warning(built), "") << built.err;
    }
  }
}

TEST(UpgradeNeedTest, AFileWithoutAPayloadHasNoFigure) {
  const ScratchDir scratch;
  WriteHostFile("plain", std::string(100, 'p'));
  EXPECT_FALSE(UpgradePeakNeed("plain").has_value());
  EXPECT_FALSE(UpgradePeakNeed("missing").has_value());
}

TEST(UpgradeNeedTest, MegabytesAreRoundedUp) {
  EXPECT_EQ(MegabytesText(1), "1 MB");
  EXPECT_EQ(MegabytesText(8'000'000), "8 MB");
  EXPECT_EQ(MegabytesText(8'000'001), "9 MB");
}

}  // namespace
}  // namespace qel::test
