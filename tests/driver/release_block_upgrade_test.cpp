// The installer with a filled release block, as the packer leaves it: the
// block's settings on the screens, in qel.vrs and in the failure message, and
// a damaged installer stopped before it writes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/release_block.h"
#include "driver/menu.h"
#include "files/release_settings.h"
#include "platform/console/screen.h"
#include "platform/run/machine.h"
#include "platform/run/program_run.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;
using test::WriteHostFile;

const fs::path kBin = fs::path(QEL_BINARY_DIR) / "bin";
const std::string kAddress = "help@vendor-of-qel.test";
const std::string kInstalledLine = std::string("QEL 6.2 as the vendor names it").append(29, '.');
const std::string kPlusLine = std::string("QEL V6.2plus as the vendor names it").append(26, '+');

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string ScreenCharacters(const ScreenImage& image) {
  std::string text;
  for (int offset = 0; offset < kScreenBytes; offset += 2) text += static_cast<char>(image[offset]);
  return text;
}

std::map<std::string, std::string> FilesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    files[fs::relative(entry.path(), dir).string()] = entry.is_regular_file() ? ReadHostFile(entry.path()) : "";
  }
  return files;
}

// A product directory with an installer the packer built with the vendor's
// settings, and this test program's release block filled as that
// installer's, so that the program in-process is the one the file carries.
class ReleaseBlockUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kInstalledLine.size(), kInstalledLineBytes);
    ASSERT_EQ(kPlusLine.size(), kPlusLineBytes);
    fs::create_directories(plus_ / "sub");
    WriteHostFile(plus_ / "qel.exe", "plus program");
    WriteHostFile(plus_ / "sub" / "new.dat", std::string(70000, 'n'));
    WriteHostFile(plus_ / "qel.mgm", "marker");
    fs::create_directory(product_);
    WriteHostFile(product_ / "qel.exe", "old program");
    WriteHostFile(product_ / "qel.vrs", "QEL 6.2 as installed\r\n");
    const fs::path program = work_.path() / "program";
    WriteHostFile(program, test::StandInInstallerProgram());
    const std::string command = Quoted(kBin / "upgr62-pack") + " build --program " + Quoted(program) +
                                " --extractor " + Quoted(kBin / "pkunzip.exe") + " --support-address " + kAddress +
                                " --installed-line '" + kInstalledLine + "' --plus-line '" + kPlusLine +
                                "' --plus " + Quoted(plus_) + " --output " + Quoted(installer_) + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string built = ReadHostFile(installer_);
    blockOffset_ = built.find(std::string(kReleaseBlockMagic) + std::string("\x01\0\0\0", 4));
    ASSERT_NE(blockOffset_, std::string::npos);
    std::copy_n(built.begin() + static_cast<std::ptrdiff_t>(blockOffset_), kReleaseBlockBytes,
                ProgramReleaseBlock().begin());
    ASSERT_EQ(ReadProgramReleaseBlock().state, ReleaseBlockState::kFilled);
  }
  void TearDown() override {
    const ReleaseBlockBytes empty = EmptyReleaseBlock();
    std::copy(empty.begin(), empty.end(), ProgramReleaseBlock().begin());
  }

  int Run(ScriptedFrontEnd& frontEnd) {
    fs::current_path(product_);
    return RunProgram(frontEnd, [] { RunInstaller(); });
  }

  test::ScratchDir work_;
  fs::path plus_ = work_.path() / "plus";
  fs::path product_ = work_.path() / "product";
  fs::path installer_ = product_ / "upgr62.exe";
  std::size_t blockOffset_ = 0;
};

TEST_F(ReleaseBlockUpgradeTest, TheBlocksSettingsAreShownAndWritten) {
  fs::remove(product_ / "qel.vrs");
  ScriptedFrontEnd frontEnd("1\ry\r ");
  EXPECT_EQ(Run(frontEnd), 0);
  // The status bar showed the installed line the block carries, written into the missing qel.vrs.
  const std::string menu = ScreenCharacters(frontEnd.screensAtWait.at(0));
  EXPECT_EQ(menu.substr(24 * 80 + 11, kInstalledLineBytes), kInstalledLine);
  EXPECT_EQ(ReadHostFile(product_ / "qel.vrs"), kPlusLine + "\r\n");
  EXPECT_EQ(ReadHostFile(product_ / "qel.exe"), "plus program");
}

// Every part of the file the installer reads, changed by one bit, cut short
// or made longer: the failure message with the block's address, status 1,
// the closing line naming the damage, and not one file written or changed.
TEST_F(ReleaseBlockUpgradeTest, ADamagedInstallerWritesNothing) {
  const std::string sound = ReadHostFile(installer_);
  const std::size_t programEnd = test::StandInInstallerProgram().size();
  const std::size_t codHeader = programEnd + 124 + fs::file_size(kBin / "pkunzip.exe");
  struct Damage {
    const char* what;
    std::size_t at;  // the byte whose low bit is flipped; npos: the length changes instead
    long grow = 0;
  };
  const Damage damages[] = {
      {"program", 3},
      {"block: address", blockOffset_ + 40},
      {"block: plus line", blockOffset_ + 150},
      {"checksum slot, first byte", blockOffset_ + kReleaseChecksumAt},
      {"checksum slot, last byte", blockOffset_ + kReleaseBlockBytes - 1},
      {"pkunzip.exe: name", programEnd},
      {"pkunzip.exe: length", programEnd + 121},
      {"pkunzip.exe: length, high byte", programEnd + 123},
      {"pkunzip.exe: data", programEnd + 124 + 5000},
      {"qel62pls.cod: name", codHeader + 3},
      {"qel62pls.cod: length", codHeader + 120},
      {"qel62pls.cod: data", codHeader + 124 + 10},
      {"end marker", sound.size() - 8},
      {"payload start, low byte", sound.size() - 4},
      {"payload start, high byte", sound.size() - 1},
      {"cut by one byte", std::string::npos, -1},
      {"cut at the trailer", std::string::npos, -8},
      {"one byte more", std::string::npos, 1},
  };
  const auto before = FilesIn(product_);
  for (const Damage& damage : damages) {
    std::string damaged = sound;
    if (damage.at != std::string::npos) {
      damaged[damage.at] = static_cast<char>(damaged[damage.at] ^ 1);
    } else if (damage.grow < 0) {
      damaged.resize(damaged.size() - static_cast<std::size_t>(-damage.grow));
    } else {
      damaged += std::string(static_cast<std::size_t>(damage.grow), '\0');
    }
    WriteHostFile(installer_, damaged);
    auto expected = before;
    expected["upgr62.exe"] = damaged;

    ScriptedFrontEnd frontEnd("1\ry\r ");
    EXPECT_EQ(Run(frontEnd), 1) << damage.what;
    const std::string screen = ScreenCharacters(frontEnd.screensAtWait.back());
    EXPECT_NE(screen.find("An error occurred while performing the upgrade."), std::string::npos) << damage.what;
    EXPECT_NE(screen.find(kAddress), std::string::npos) << damage.what;
    EXPECT_EQ(frontEnd.closing, (ClosingMessage{"upgr62.exe is damaged: get a fresh copy", true})) << damage.what;
    EXPECT_EQ(FilesIn(product_), expected) << damage.what;
  }
  // The sound installer itself upgrades.
  WriteHostFile(installer_, sound);
  ScriptedFrontEnd frontEnd("1\ry\r ");
  EXPECT_EQ(Run(frontEnd), 0);
  EXPECT_EQ(ReadHostFile(product_ / "qel.vrs"), kPlusLine + "\r\n");
}

// A block changed in the program's memory, not only in the file, is not
// taken for an empty one: the build's settings are shown and nothing is written.
TEST_F(ReleaseBlockUpgradeTest, ADamagedBlockIsNeverTakenForAnEmptyOne) {
  ProgramReleaseBlock()[100] ^= 0x20;
  EXPECT_EQ(ReadProgramReleaseBlock().state, ReleaseBlockState::kDamaged);
  const auto before = FilesIn(product_);
  ScriptedFrontEnd frontEnd("1\ry\r ");
  EXPECT_EQ(Run(frontEnd), 1);
  EXPECT_EQ(FilesIn(product_), before);
}

}  // namespace
}  // namespace qel
