// The release block and the installer's checksum: what a block reads as,
// which settings are refused, and the checksum with its slot counted as zero.
#include "core/release_block.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "core/installer_check.h"
#include "core/installer_checksum.h"
#include "core/posix/unique_fd.h"
#include "support/scratch_dir.h"

namespace qel {
namespace {

const ReleaseSettings kSettings{"help@vendor.test", std::string(59, 'i'), std::string(61, 'p')};

TEST(ReleaseBlockTest, AnEmptyBlockReadsEmptyAndAFilledOneGivesItsSettingsBack) {
  const ReleaseBlockBytes empty = EmptyReleaseBlock();
  EXPECT_TRUE(IsReleaseBlock(empty));
  EXPECT_EQ(ReadReleaseBlockBytes(empty).state, ReleaseBlockState::kEmpty);

  ReleaseBlockBytes filled = MakeFilledReleaseBlock(kSettings, "1.2.3", 4096);
  for (std::size_t i = 0; i < kReleaseChecksumBytes; ++i) filled[kReleaseChecksumAt + i] = static_cast<std::uint8_t>(i);
  EXPECT_TRUE(IsReleaseBlock(filled));
  const ReadReleaseBlock read = ReadReleaseBlockBytes(filled);
  ASSERT_EQ(read.state, ReleaseBlockState::kFilled);
  EXPECT_EQ(read.filled.settings.supportAddress, kSettings.supportAddress);
  EXPECT_EQ(read.filled.settings.installedLine, kSettings.installedLine);
  EXPECT_EQ(read.filled.settings.plusLine, kSettings.plusLine);
  EXPECT_EQ(read.filled.kitVersion, "1.2.3");
  EXPECT_EQ(read.filled.blockOffset, 4096u);
  EXPECT_EQ(read.filled.checksum[31], 31);
}

// One changed bit anywhere in front of the checksum makes a filled block
// damaged, never empty and never other settings; the magic alone is no block.
TEST(ReleaseBlockTest, EveryChangedBitOfAFilledBlockIsDamage) {
  const ReleaseBlockBytes filled = MakeFilledReleaseBlock(kSettings, "1.2.3", 4096);
  for (std::size_t at = kReleaseBlockMagic.size() + 4; at < kReleaseChecksumAt; ++at) {
    for (const int bit : {0x01, 0x80}) {
      ReleaseBlockBytes changed = filled;
      changed[at] = static_cast<std::uint8_t>(changed[at] ^ bit);
      EXPECT_EQ(ReadReleaseBlockBytes(changed).state, ReleaseBlockState::kDamaged) << at;
    }
  }
  ReleaseBlockBytes notEmpty = EmptyReleaseBlock();
  notEmpty[200] = 1;
  EXPECT_EQ(ReadReleaseBlockBytes(notEmpty).state, ReleaseBlockState::kDamaged);
  ReleaseBlockBytes magicOnly{};
  std::copy(kReleaseBlockMagic.begin(), kReleaseBlockMagic.end(), magicOnly.begin());
  EXPECT_FALSE(IsReleaseBlock(magicOnly));
}

TEST(ReleaseBlockTest, SettingsAreCheckedAsAtConfigureTime) {
  struct Case {
    const char* label;
    ReleaseSettings settings;
    const char* problem;  // "" for sound settings
  };
  const std::string installed(59, 'i');
  const std::string plus(61, 'p');
  const Case cases[] = {
      {"sound", kSettings, ""},
      {"longest address", {std::string(54, 'a'), installed, plus}, ""},
      {"address too long", {std::string(55, 'a'), installed, plus}, "1 to 54 characters"},
      {"no address", {"", installed, plus}, "1 to 54 characters"},
      {"blank in the address", {"help desk", installed, plus}, "one word"},
      {"bar in the address", {"help|desk", installed, plus}, "one word"},
      {"control in the address", {"help\x1A", installed, plus}, "printable ASCII"},
      {"installed line short", {"a@b", std::string(58, 'i'), plus}, "exactly 59"},
      {"plus line long", {"a@b", installed, std::string(62, 'p')}, "exactly 61"},
      {"CR in a line", {"a@b", std::string(58, 'i') + "\r", plus}, "no CR, LF or Ctrl-Z"},
      {"Ctrl-Z in a line", {"a@b", installed, std::string(60, 'p') + "\x1A"}, "no CR, LF or Ctrl-Z"},
      {"beyond ASCII", {"a@b", std::string(57, 'i') + "\xC3\xA9", plus}, "printable ASCII"},
  };
  for (const Case& c : cases) {
    const std::string problem = ReleaseSettingsProblem(c.settings);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.label;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.label << ": " << problem;
    }
  }
}

class InstallerChecksumTest : public ::testing::Test {
 protected:
  ReleaseChecksum SumOf(const std::string& bytes, std::uint64_t slot) {
    test::WriteHostFile("file", bytes);
    const posix::UniqueFd fd(open("file", O_RDONLY | O_CLOEXEC));
    const ChecksumResult result = InstallerChecksum(fd.get(), bytes.size(), slot);
    EXPECT_TRUE(result.read) << result.problem;
    return result.checksum;
  }
  test::ScratchDir scratch_;
};

// Over several pieces summed at once, with the slot across the border of two
// pieces: the slot's bytes never count, every other byte does.
TEST_F(InstallerChecksumTest, TheSlotCountsAsZeroAndEveryOtherByteCounts) {
  std::string bytes(static_cast<std::size_t>(2 * kChecksumPieceBytes + 12345), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::uint64_t slot = kChecksumPieceBytes - 10;
  const ReleaseChecksum sum = SumOf(bytes, slot);
  std::string slotChanged = bytes;
  for (std::size_t i = 0; i < kReleaseChecksumBytes; ++i) slotChanged[slot + i] = static_cast<char>(0xA5);
  EXPECT_EQ(SumOf(slotChanged, slot), sum);
  for (const std::size_t at : {std::size_t{0}, static_cast<std::size_t>(slot - 1),
                               static_cast<std::size_t>(slot + kReleaseChecksumBytes),
                               static_cast<std::size_t>(kChecksumPieceBytes + 77), bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_NE(SumOf(changed, slot), sum) << at;
  }
  // A file one zero byte longer is another file.
  EXPECT_NE(SumOf(bytes + std::string(1, '\0'), slot), sum);
  EXPECT_EQ(SumOf(bytes, slot), sum);
}

// The sum as defined, over two pieces with the slot across their border: the
// Windows build takes SHA-256 from the system and must give the same value
// (tests/win32/installer_checksum_test.cpp holds it to the same figure).
TEST_F(InstallerChecksumTest, TheSumIsTheDefinedOneOverPieceDigests) {
  std::string bytes(static_cast<std::size_t>(kChecksumPieceBytes + 1000), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  EXPECT_EQ(ChecksumText(SumOf(bytes, kChecksumPieceBytes - 10)),
            "58b56fe0af021e709684be36053349752b7c07c0d5a0dd5a42bc63e771ff51b3");
}

TEST_F(InstallerChecksumTest, AFileShorterThanItsSizeIsNotSummed) {
  test::WriteHostFile("file", "short");
  const posix::UniqueFd fd(open("file", O_RDONLY | O_CLOEXEC));
  const ChecksumResult result = InstallerChecksum(fd.get(), 100, 0);
  EXPECT_FALSE(result.read);
  EXPECT_NE(result.problem, "");
}

// An installer put together here as the packer does: a program with a
// block, two records and the trailer, the block filled and the sum put in.
std::string PackedInstaller(std::vector<std::pair<std::string, std::string>> records,
                            ReleaseBlockBytes& block) {
  std::string program = "program bytes";
  const std::uint64_t blockOffset = program.size();
  block = MakeFilledReleaseBlock(kSettings, "1.2.3", blockOffset);
  program.append(block.begin(), block.end());
  program += "more program";
  std::string file = program;
  for (const auto& [name, data] : records) {
    const auto header = RecordHeaderBytes(name, static_cast<std::uint32_t>(data.size()));
    file.append(header.begin(), header.end());
    file += data;
  }
  const auto trailer = PayloadTrailerBytes(static_cast<std::uint32_t>(program.size()));
  file.append(trailer.begin(), trailer.end());
  test::WriteHostFile("installer", file);
  const posix::UniqueFd fd(open("installer", O_RDONLY | O_CLOEXEC));
  const ChecksumResult sum = InstallerChecksum(fd.get(), file.size(), blockOffset + kReleaseChecksumAt);
  std::copy(sum.checksum.begin(), sum.checksum.end(), block.begin() + kReleaseChecksumAt);
  std::copy(sum.checksum.begin(), sum.checksum.end(), file.begin() + static_cast<std::ptrdiff_t>(blockOffset + kReleaseChecksumAt));
  return file;
}

std::string CheckProblem(const std::string& file, const ReleaseBlockBytes& block) {
  test::WriteHostFile("installer", file);
  const auto check = CheckPackedInstallerFile("installer", block, ReadReleaseBlockBytes(block).filled);
  if (!check) return "cannot be opened";
  return check->sound ? "" : check->problem;
}

TEST_F(InstallerChecksumTest, APackedInstallerIsSoundOnlyAsPacked) {
  ReleaseBlockBytes block{};
  const std::string sound = PackedInstaller({{"a.exe", "extractor"}, {"b.cod", "step-up"}}, block);
  EXPECT_EQ(CheckProblem(sound, block), "");
  std::string flipped = sound;
  flipped[sound.size() - 20] ^= 1;
  EXPECT_NE(CheckProblem(flipped, block).find("its checksum is"), std::string::npos);
  EXPECT_NE(CheckProblem(sound.substr(0, sound.size() - 1), block).find("its checksum is"), std::string::npos);
  // The block the program carries must stand in the file where it says.
  ReleaseBlockBytes elsewhere = MakeFilledReleaseBlock(kSettings, "1.2.3", 3);
  EXPECT_NE(CheckProblem(sound, elsewhere).find("release block is not where"), std::string::npos);
  EXPECT_EQ(CheckProblem("", block), "its release block is not where the block says it lies");

  // Layouts the packer never writes, summed as if it had: each is named.
  ReleaseBlockBytes endMarkerBlock{};
  const std::string withEndMarker = PackedInstaller({{"a.exe", "x"}, {std::string(1, '\0'), ""}}, endMarkerBlock);
  EXPECT_NE(CheckProblem(withEndMarker, endMarkerBlock).find("end marker"), std::string::npos);
}

}  // namespace
}  // namespace qel
