#include "payload/step_up_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pack/writer/step_up_encoder.h"
#include "platform/console/console.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "qel_settings.h"
#include "support/step_up_reference.h"
#include "support/golden_screen.h"
#include "support/scratch_dir.h"
#include "tui/progress_box.h"

namespace qel {
namespace {

using test::ReadHostFile;
using test::ScratchDir;
using test::WriteHostFile;

constexpr std::string_view kSource = "qel62pls.cod";
constexpr std::string_view kDestination = "qel62pls.zip";
constexpr auto kBlock = static_cast<std::int64_t>(kDecodeBlockBytes);

// The installer's progress box, as the upgrade hands it to the decoder.
DecodeProgress ProgressBox() { return {ShowProgressBox, ShowPercentDone, RemoveProgressBox}; }


using test::RandomBytes;
using test::SubtractCode;
using test::XorCode;
using test::ReferenceStepUpDecode;

// What the user saw at one frame, and how far the decoding had got by then
// (-1 for both while the files are not open).
struct Frame {
  ScreenImage screen{};
  std::int64_t destinationBytes = -1;
  std::int64_t sourcePosition = -1;
  bool urgent = false;
};

// A scripted front end that keeps every frame presented to it.
class RecordingFrontEnd : public ScriptedFrontEnd {
 public:
  void Present(const ScreenImage& image, bool urgent) override {
    ScriptedFrontEnd::Present(image, urgent);
    Frame frame{image, OpenFilePosition(2), OpenFilePosition(1), urgent};
    recorded.push_back(frame);
  }
  std::vector<Frame> recorded;

 private:
  static std::int64_t OpenFilePosition(int number) {
    try {
      return FilePosition(number);
    } catch (const RuntimeError&) {
      return -1;  // not open
    }
  }
};

// The characters of row `row`, columns first to last.
std::string Cells(const ScreenImage& screen, int row, int first, int last) {
  std::string cells;
  for (int column = first; column <= last; ++column) cells += static_cast<char>(screen[CellOffset(row, column)]);
  return cells;
}

std::string PercentCells(const ScreenImage& screen) { return Cells(screen, 15, 31, 33); }

class StepUpDecoderTest : public testing::Test {
 protected:
  // Writes the source, decodes it and returns the destination's bytes.
  std::string Decode(std::string_view source) {
    WriteHostFile(kSource, source);
    DecodeStepUpFile(kSource, kDestination, ProgressBox());
    return ReadHostFile(kDestination);
  }

  // The frames presented while the destination was open.
  std::vector<Frame> DecodingFrames() const {
    std::vector<Frame> frames;
    for (const Frame& frame : frontEnd.recorded) {
      if (frame.destinationBytes >= 0) frames.push_back(frame);
    }
    return frames;
  }

  // The last screen the user saw before the box was taken off again: the
  // restore brings back `finalScreen`, so it is the last frame that differs.
  ScreenImage LastBoxScreen(const ScreenImage& finalScreen) const {
    for (auto it = frontEnd.recorded.rbegin(); it != frontEnd.recorded.rend(); ++it) {
      if (it->screen != finalScreen) return it->screen;
    }
    ADD_FAILURE() << "no frame showed the progress box";
    return finalScreen;
  }

  ScratchDir directory;
  RecordingFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

// ---- The bytes ----

class StepUpDecoderSizeTest : public StepUpDecoderTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(StepUpDecoderSizeTest, DecodesEveryByteLikeTheFourStepsAndKeepsTheSource) {
  const std::string source = RandomBytes(GetParam(), static_cast<unsigned>(GetParam()) + 7);
  const std::string decoded = Decode(source);
  ASSERT_EQ(decoded.size(), source.size());
  EXPECT_TRUE(decoded == ReferenceStepUpDecode(source)) << "the decoded bytes differ from the reference";
  EXPECT_EQ(ReadHostFile(kSource), source) << "the source must never be written";
}

INSTANTIATE_TEST_SUITE_P(SourceLengths, StepUpDecoderSizeTest,
                         testing::Values(0, 1, 666, 667, 668, 78'610),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                           return "Bytes" + std::to_string(param.param);
                         });

TEST_F(StepUpDecoderTest, KeyPositionsStartAgainInEveryBlockAlsoTheShortLastOne) {
  // The second block repeats the first 300 bytes of the first: decoded with
  // the same key positions, it must come out the same.
  std::string source = RandomBytes(667, 3);
  source += source.substr(0, 300);
  const std::string decoded = Decode(source);
  ASSERT_EQ(decoded.size(), source.size());
  EXPECT_EQ(decoded.substr(667), decoded.substr(0, 300));
  // Byte 668 uses position 1 of both keys, not position 668 of the stream.
  EXPECT_EQ(static_cast<unsigned char>(decoded[667]),
            ((static_cast<unsigned char>(source[667]) - SubtractCode(1) + 256) % 256) ^ XorCode(1));
}

TEST_F(StepUpDecoderTest, SubtractionWrapsBelowZero) {
  const struct {
    int position;
    int sourceByte;
    int decoded;
    const char* what;
  } cases[] = {
      {1, SubtractCode(1), XorCode(1), "a difference of 0 stays 0"},
      {2, SubtractCode(2) - 1, 255 ^ XorCode(2), "a difference of -1 becomes 255"},
      {667, 0, (256 - SubtractCode(667)) ^ XorCode(667), "0 minus the key code wraps"},
  };
  std::string source(667, '\0');
  for (const auto& c : cases) source[c.position - 1] = static_cast<char>(c.sourceByte);
  const std::string decoded = Decode(source);
  ASSERT_EQ(decoded.size(), source.size());
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<unsigned char>(decoded[c.position - 1]), c.decoded) << c.what;
  }
}

TEST_F(StepUpDecoderTest, GivesBackWhatThePackerEnciphered) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3 * 667 + 5}, std::size_t{78'610}}) {
    const std::string plain = RandomBytes(size, 11);
    WriteHostFile("plain.zip", plain);
    pack::EncipherStepUpFile("plain.zip", std::string(kSource));
    DecodeStepUpFile(kSource, kDestination, ProgressBox());
    EXPECT_TRUE(ReadHostFile(kDestination) == plain) << size << " bytes do not come back";
  }
}

TEST_F(StepUpDecoderTest, EmptiesALongerDestinationFirst) {
  WriteHostFile(kDestination, std::string(5000, 'Z'));
  const std::string source = RandomBytes(700, 5);
  EXPECT_TRUE(Decode(source) == ReferenceStepUpDecode(source));
}

TEST_F(StepUpDecoderTest, MissingSourceIsCreatedEmptyAndSoIsTheDestination) {
  DecodeStepUpFile(kSource, kDestination, ProgressBox());
  ASSERT_TRUE(std::filesystem::exists(kSource));
  ASSERT_TRUE(std::filesystem::exists(kDestination));
  EXPECT_EQ(std::filesystem::file_size(kSource), 0u);
  EXPECT_EQ(std::filesystem::file_size(kDestination), 0u);
}

// ---- The screen ----

TEST_F(StepUpDecoderTest, ScreenAfterwardsIsTheScreenBeforeAndTheColoursAreBrightWhiteOnCyan) {
  ScreenImage before{};
  for (int offset = 0; offset < kScreenBytes; ++offset) before[offset] = static_cast<std::uint8_t>(offset * 7 + 1);
  WriteScreenImage(before);
  Decode(RandomBytes(2 * 667 + 10, 9));
  EXPECT_TRUE(ReadScreenImage() == before)
      << test::DescribeScreenDifferences(before, ReadScreenImage());
  EXPECT_EQ(CurrentForeground(), 15);
  EXPECT_EQ(CurrentBackground(), 3);
  EXPECT_EQ(FreeFileNumber(), 1) << "both files must be closed";
}

TEST_F(StepUpDecoderTest, TheBoxAsShownAfterTheFirstOfTwoBlocks) {
  SetColour(14, 1);
  ClearScreen();
  Decode(RandomBytes(2 * 667, 1));
  const std::vector<Frame> frames = DecodingFrames();
  ASSERT_FALSE(frames.empty());
  // The last frame of block 1 is the one after the line end.
  const Frame* afterFirstBlock = nullptr;
  for (const Frame& frame : frames) {
    if (frame.destinationBytes == kBlock) afterFirstBlock = &frame;
  }
  ASSERT_NE(afterFirstBlock, nullptr);
  test::ExpectScreenMatches("step_up_progress_box", afterFirstBlock->screen);
}

TEST_F(StepUpDecoderTest, ShortSourcesLeaveTheBoxAtZeroPercent) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{666}}) {
    frontEnd.recorded.clear();
    Decode(RandomBytes(size, 2));
    const ScreenImage finalScreen = ReadScreenImage();
    EXPECT_TRUE(DecodingFrames().empty()) << size << " bytes: nothing may be printed while decoding";
    const ScreenImage box = LastBoxScreen(finalScreen);
    EXPECT_EQ(Cells(box, 15, 29, 40), "    0 % done") << size << " bytes";
  }
}

TEST_F(StepUpDecoderTest, PercentageAfterEveryWholeBlockAndNotForTheRemainder) {
  constexpr std::int64_t kBlocks = 117;  // 78,610 bytes: 117 whole blocks and 571 more
  Decode(RandomBytes(78'610, 4));
  const ScreenImage finalScreen = ReadScreenImage();

  std::vector<std::string> shownAfterBlock(kBlocks + 1);
  for (const Frame& frame : DecodingFrames()) {
    ASSERT_EQ(frame.destinationBytes % kBlock, 0) << "the display changed while a block was half written";
    // The source is read ahead in large reads; what is shown is written.
    ASSERT_GE(frame.sourcePosition, frame.destinationBytes) << "a block was shown before it was read";
    ASSERT_LE(frame.destinationBytes, kBlocks * kBlock) << "the remainder changed the display";
    EXPECT_FALSE(frame.urgent) << "a forced frame slows the decoding down";
    shownAfterBlock[static_cast<std::size_t>(frame.destinationBytes / kBlock)] = PercentCells(frame.screen);
  }
  const struct {
    int block;
    const char* shown;
  } cases[] = {{1, "  1"}, {58, " 50"}, {116, " 99"}, {117, "100"}};
  for (const auto& c : cases) EXPECT_EQ(shownAfterBlock[c.block], c.shown) << "after block " << c.block;
  // A block whose figure is the one before draws nothing; the screen then
  // goes on showing the right figure for it.
  std::string shown;
  for (std::int64_t block = 1; block <= kBlocks; ++block) {
    if (!shownAfterBlock[static_cast<std::size_t>(block)].empty()) shown = shownAfterBlock[static_cast<std::size_t>(block)];
    const long percent = std::lround(100.0 * static_cast<double>(block) / kBlocks);
    EXPECT_EQ(std::stol(shown), percent) << "after block " << block;
  }
  const ScreenImage box = LastBoxScreen(finalScreen);
  EXPECT_EQ(Cells(box, 15, 29, 40), "  100 % done");
}

}  // namespace
}  // namespace qel
