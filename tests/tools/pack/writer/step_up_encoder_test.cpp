/*
 * Tests the step-up cipher first on strings in memory and then from file to file. The in-memory
 * tests encipher a copy in place and compare it with a reference decoder, with codes worked out by
 * hand, or with its own deciphering. The file tests then take the in-memory result as the expected
 * output, so a fault in the cipher itself is best looked for in the first group. They also check
 * permissions and what a failed run leaves on disk.
 */
#include "pack/writer/step_up_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "qel_settings.h"
#include "support/step_up_reference.h"
#include "support/scratch_dir.h"

namespace qel::pack {
namespace {

using test::ReadHostFile;
using test::ScratchDir;
using test::WriteHostFile;


using test::RandomBytes;
using test::SubtractCode;
using test::XorCode;

// The span points into the string itself, so the cipher overwrites its argument. Callers that
// still need the plain bytes copy them first, and the string must not be resized while the span is
// in use.
std::span<std::uint8_t> Bytes(std::string& text) {
  return {reinterpret_cast<std::uint8_t*>(text.data()), text.size()};
}

TEST(StepUpEncoderTest, TheInstallersDecodingGivesEveryByteBack) {
  // 666, 667 and 668 straddle the 667-byte block; 78,610 is 117 whole blocks and 571 bytes more.
  for (const std::size_t size : {0, 1, 666, 667, 668, 78'610}) {
    const std::string plain = RandomBytes(size, static_cast<unsigned>(size));
    std::string enciphered = plain;
    EncipherStepUp(Bytes(enciphered));
    EXPECT_TRUE(test::ReferenceStepUpDecode(enciphered) == plain) << size << " bytes";
    // An empty input cannot change and a single byte might encipher to itself, so a difference is
    // asked only of the longer inputs.
    if (size >= 668) {
      EXPECT_NE(enciphered, plain) << "enciphering must change the bytes";
    }
  }
}

TEST(StepUpEncoderTest, AdditionWrapsAboveTwoHundredFiftyFive) {
  // Plain bytes chosen so that t = plain XOR x is 0 and 255.
  std::string plain(2, '\0');
  plain[0] = static_cast<char>(XorCode(1));
  // Here t is 255, so adding the code wraps: with a code of 7, 255 + 7 = 262, which is 6 in a
  // byte, one less than the code. The expectation below therefore needs a code of at least 1.
  plain[1] = static_cast<char>(255 ^ XorCode(2));
  EncipherStepUp(Bytes(plain));
  EXPECT_EQ(static_cast<unsigned char>(plain[0]), SubtractCode(1));
  EXPECT_EQ(static_cast<unsigned char>(plain[1]), SubtractCode(2) - 1);
}

TEST(StepUpEncoderTest, OtherKeysEncipherDifferentlyAndDecipherWithTheSameKeys) {
  const StepUpKeys other{"other subtraction key", "and another xor key"};
  const std::string plain = RandomBytes(2000, 1);
  std::string withBuildKeys = plain;
  std::string withOtherKeys = plain;
  EncipherStepUp(Bytes(withBuildKeys));
  EncipherStepUp(Bytes(withOtherKeys), other);
  EXPECT_NE(withBuildKeys, withOtherKeys);
  DecipherStepUp(Bytes(withOtherKeys), other);
  EXPECT_TRUE(withOtherKeys == plain);
  DecipherStepUp(Bytes(withBuildKeys));
  EXPECT_TRUE(withBuildKeys == plain);
}

TEST(StepUpEncoderTest, EmptyKeyIsRefused) {
  std::string bytes = "abc";
  EXPECT_THROW(EncipherStepUp(Bytes(bytes), StepUpKeys{"", "x"}), std::invalid_argument);
  EXPECT_THROW(DecipherStepUp(Bytes(bytes), StepUpKeys{"s", ""}), std::invalid_argument);
}

class StepUpFileTest : public testing::Test {
 protected:
  ScratchDir directory;
};

TEST_F(StepUpFileTest, FileToFileMatchesTheWholeStreamAcrossReadChunks) {
  // Past two of the file conversion's read chunks (1,536 blocks each), ending in a short block.
  const std::string plain = RandomBytes(667 * 1536 * 2 + 1000, 8);
  WriteHostFile("qel62pls.zip", plain);
  WriteHostFile("qel62pls.cod", "an older file of that name");
  // The umask is fixed so that the expected 0644 does not depend on the caller's shell, and put
  // back at once because it belongs to the whole process.
  const mode_t oldMask = umask(022);
  EncipherStepUpFile("qel62pls.zip", "qel62pls.cod");
  umask(oldMask);

  // Enciphered in one call over all 2,050,024 bytes, so a slip where the file conversion starts a
  // new chunk, first at byte 1,024,512, shows as a difference.
  std::string expected = plain;
  EncipherStepUp(Bytes(expected));
  EXPECT_TRUE(ReadHostFile("qel62pls.cod") == expected);
  EXPECT_EQ(std::filesystem::status("qel62pls.cod").permissions(),
            std::filesystem::perms(0644)) << "the output gets the usual permissions";

  DecipherStepUpFile("qel62pls.cod", "back.zip");
  EXPECT_TRUE(ReadHostFile("back.zip") == plain);
}

TEST_F(StepUpFileTest, EmptyInputGivesAnEmptyOutput) {
  WriteHostFile("empty.zip", "");
  EncipherStepUpFile("empty.zip", "empty.cod");
  EXPECT_EQ(ReadHostFile("empty.cod"), "");
}

TEST_F(StepUpFileTest, FailuresSayWhichFileAndLeaveNothingBehind) {
  WriteHostFile("kept.cod", "must stay as it is");
  std::filesystem::create_directory("folder");
  WriteHostFile("plain.zip", "some bytes");
  const struct {
    const char* what;
    const char* input;
    const char* output;
    // The path the message must contain: the input when reading fails, the output when writing
    // does.
    const char* named;
  } cases[] = {
      {"missing input", "missing.zip", "kept.cod", "missing.zip"},
      {"input is a directory", "folder", "kept.cod", "folder"},
      {"output directory missing", "plain.zip", "nowhere/out.cod", "nowhere/out.cod"},
      {"output is a directory", "plain.zip", "folder", "folder"},
  };
  for (const auto& c : cases) {
    try {
      EncipherStepUpFile(c.input, c.output);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const PackError& error) {
      EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << c.what << ": " << error.what();
    }
    // The first two cases name this file as their output, so a run that fails on its input must
    // not have truncated or replaced it.
    EXPECT_EQ(ReadHostFile("kept.cod"), "must stay as it is") << c.what;
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(".")) left.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before the comparison, which
  // would also reveal a leftover temporary file.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder", "kept.cod", "plain.zip"}));
  EXPECT_TRUE(std::filesystem::is_empty("folder"));
}

}  // namespace
}  // namespace qel::pack
