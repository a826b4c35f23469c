/*
 * Checks the text form of a screen image, the report of differing cells, the replacement of
 * default version lines by the build's, and the comparison with files. Format tests run an image
 * through writing and parsing, or damage the text in between. File tests share a scratch directory
 * and the QEL_UPDATE_GOLDEN variable: their fixture clears the variable first and restores it
 * last, and it captures reported failures, so a test can expect one without failing itself.
 */
#include "support/golden_screen.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "qel_settings.h"
#include "qel_settings_defaults.h"
#include "support/scratch_dir.h"

namespace qel::test {
namespace {

// Every character byte (cell n holds byte n % 256) and every attribute byte,
// so that bytes 0 and 255 and the control glyphs all take part.
ScreenImage EveryByteImage() {
  ScreenImage image{};
  for (int cell = 0; cell < kScreenRows * kScreenColumns; ++cell) {
    image[2 * cell] = static_cast<std::uint8_t>(cell % 256);
    // 7 shares no factor with 256, so any 256 cells in a row go through all attribute values, in
    // another order than the characters: cell 0 pairs 0 with 3, cell 1 pairs 1 with 10.
    image[2 * cell + 1] = static_cast<std::uint8_t>((cell * 7 + 3) % 256);
  }
  return image;
}

ScreenImage BlankImage() {
  ScreenImage image{};
  for (int offset = 0; offset < kScreenBytes; offset += 2) {
    image[offset] = ' ';
    image[offset + 1] = 0x1E;
  }
  return image;
}

TEST(GoldenFormat, EveryByteSurvivesTheTextForm) {
  const ScreenImage image = EveryByteImage();
  std::string error;
  const std::optional<ScreenImage> back = ParseGoldenScreen(FormatGoldenScreen(image), &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(DescribeScreenDifferences(image, *back), "");
}

TEST(GoldenFormat, ShowsGlyphsHexAttributesAndRecordsBlankLookingBytes) {
  ScreenImage image = BlankImage();
  image[CellOffset(1, 1)] = 0xC9;  // ╔
  // Bytes 0 and 255 look like blanks, so the glyph rows alone cannot bring them back; the raw
  // section names them by row, column and hex value.
  image[CellOffset(1, 2)] = 0;
  image[CellOffset(2, 80)] = 255;
  image[CellOffset(1, 3) + 1] = 0x08;
  const std::string text = FormatGoldenScreen(image);
  EXPECT_EQ(text.substr(0, 5), "\xE2\x95\x94  ");  // ╔ and two blanks
  std::string firstAttributeRow = "\n-- attributes --\n1E1E08";
  for (int column = 4; column <= kScreenColumns; ++column) firstAttributeRow += "1E";
  EXPECT_NE(text.find(firstAttributeRow + "\n"), std::string::npos);
  EXPECT_NE(text.find("-- raw characters --\n1 2 00\n2 80 FF\n"), std::string::npos);
}

TEST(GoldenFormat, RowsThatLostTrailingBlanksStillRead) {
  ScreenImage image = BlankImage();
  image[CellOffset(3, 4)] = 'x';
  std::string text = FormatGoldenScreen(image);
  // What an editor that strips trailing blanks leaves of row 3.
  const std::string row3 = ScreenRowText(image, 3);
  // The x makes row 3 unique in the text, so find returns that row; had it found nothing, replace
  // would throw std::out_of_range.
  text.replace(text.find(row3), row3.size(), "   x");
  const std::optional<ScreenImage> back = ParseGoldenScreen(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, image);
}

struct DamageCase {
  const char* what;
  std::string (*damage)(std::string text);
  const char* reason;  // a part of the error message
};

const DamageCase kDamage[] = {
    {"no attribute separator",
     [](std::string t) { return t.replace(t.find("-- attributes --"), 16, "-- attribute --"); },
     "25 rows of attributes"},
    {"a row of 81 characters", [](std::string t) { return "x" + t; }, "more than 80"},
    {"a hex digit that is none",
     [](std::string t) { return t.replace(t.find("-- attributes --\n") + 17, 1, "G"); },
     "column 1 is not two hex digits"},
    {"a short attribute row",
     [](std::string t) { return t.erase(t.find("-- attributes --\n") + 17, 2); }, "158 hex digits"},
    {"a raw cell off the screen",
     [](std::string t) { return t + "-- raw characters --\n26 1 00\n"; }, "row 1-25"},
    {"text after the end", [](std::string t) { return t + "stray\n"; }, "unexpected line 52"},
};

TEST(GoldenFormat, DamagedTextIsRefusedWithItsReason) {
  const std::string good = FormatGoldenScreen(BlankImage());
  for (const DamageCase& c : kDamage) {
    std::string error;
    EXPECT_FALSE(ParseGoldenScreen(c.damage(good), &error).has_value()) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

void PutText(ScreenImage& image, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int offset = CellOffset(row, column + static_cast<int>(i));
    image[offset] = static_cast<std::uint8_t>(text[i]);
    image[offset + 1] = attribute;
  }
}

// A screen recorded under the default settings shows this build's version
// lines wherever it showed the defaults, in the same cells and colours, and
// is otherwise unchanged.
TEST(GoldenSettings, TheBuildsVersionLinesStandWhereTheDefaultsStood) {
  ScreenImage recorded = BlankImage();
  PutText(recorded, 25, 12, settings::defaults::kDefaultVersionLine, 0x4F);
  PutText(recorded, 3, 1, settings::defaults::kPlusVersionLine, 0x1E);
  PutText(recorded, 10, 5, "QEL V6.2", 0x70);  // a part of a line is no version line

  // The lines carry different attributes, so a replacement that also changed colours would show.
  // In a build that keeps the default lines both images are equal from the start, and the test
  // shows only that nothing is altered.
  ScreenImage expected = BlankImage();
  PutText(expected, 25, 12, settings::kDefaultVersionLine, 0x4F);
  PutText(expected, 3, 1, settings::kPlusVersionLine, 0x1E);
  PutText(expected, 10, 5, "QEL V6.2", 0x70);
  EXPECT_EQ(DescribeScreenDifferences(expected, WithBuildSettings(recorded)), "");
}

TEST(GoldenDiff, NamesRowColumnCharacterAndAttribute) {
  const ScreenImage expected = BlankImage();
  ScreenImage actual = expected;
  actual[CellOffset(5, 20)] = 0xC9;
  actual[CellOffset(7, 1) + 1] = 0x08;
  EXPECT_EQ(DescribeScreenDifferences(expected, actual),
            "  row 5, column 20: expected ' ' (20) attribute 1E, actual '\xE2\x95\x94' (C9) "
            "attribute 1E\n"
            "  row 7, column 1: expected ' ' (20) attribute 1E, actual ' ' (20) attribute 08\n");
}

TEST(GoldenDiff, ListsTwentyCellsAndCountsTheRest) {
  const ScreenImage expected = BlankImage();
  ScreenImage actual = expected;
  // 25 cells differ: columns 1 to 20 are listed, and the other 25 - 20 = 5 are only counted.
  for (int column = 1; column <= 25; ++column) actual[CellOffset(2, column)] = 'x';
  const std::string diff = DescribeScreenDifferences(expected, actual);
  EXPECT_NE(diff.find("row 2, column 20:"), std::string::npos);
  EXPECT_EQ(diff.find("row 2, column 21:"), std::string::npos);
  EXPECT_NE(diff.find("and 5 more differing cells"), std::string::npos) << diff;
}

// Compares in a scratch directory with the update switch off unless a test
// sets it, collecting the failures that the comparison reports.
class GoldenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before unsetenv, since the pointer from getenv need not stay valid once
    // the environment changes. saved_ stays empty when the variable was not set, so TearDown can
    // tell that from an empty value.
    if (const char* value = std::getenv("QEL_UPDATE_GOLDEN")) saved_ = value;
    unsetenv("QEL_UPDATE_GOLDEN");
  }
  void TearDown() override {
    if (saved_) {
      setenv("QEL_UPDATE_GOLDEN", saved_->c_str(), 1);
    } else {
      unsetenv("QEL_UPDATE_GOLDEN");
    }
  }

  // Returns the messages of the failures that the comparison reported; an empty list means it
  // passed. The fake reporter catches failures only while the inner block lasts, so checks made by
  // the caller afterwards count for the running test again. results is declared outside the block
  // because it must outlive the reporter.
  std::vector<std::string> Compare(const ScreenImage& image) {
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      ExpectScreenMatchesIn(dir.path(), "sample", image);
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i) {
      messages.push_back(results.GetTestPartResult(i).message());
    }
    return messages;
  }

  ScratchDir dir;
  std::optional<std::string> saved_;
};

TEST_F(GoldenFile, MissingFileFailsAndSaysHowToWriteIt) {
  const std::vector<std::string> failures = Compare(BlankImage());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("does not exist"), std::string::npos);
  EXPECT_NE(failures[0].find("QEL_UPDATE_GOLDEN=1"), std::string::npos);
}

TEST_F(GoldenFile, UpdateWritesTheFileThatLaterComparisonsUse) {
  const ScreenImage image = EveryByteImage();
  setenv("QEL_UPDATE_GOLDEN", "1", 1);
  EXPECT_TRUE(Compare(image).empty());
  // Left on, the switch would make the comparison below record the changed screen instead of
  // refusing it.
  unsetenv("QEL_UPDATE_GOLDEN");

  EXPECT_EQ(LoadGoldenScreenFrom(dir.path(), "sample"), image);
  EXPECT_TRUE(Compare(image).empty());

  ScreenImage changed = image;
  // Flips one bit in the last byte of the image, offset 3999: the attribute goes from AC to BC
  // while the character stays, which shows that the comparison reaches the end and covers colours.
  changed[CellOffset(25, 80) + 1] ^= 0x10;
  const std::vector<std::string> failures = Compare(changed);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("golden screen \"sample\""), std::string::npos);
  EXPECT_NE(failures[0].find("row 25, column 80:"), std::string::npos) << failures[0];
}

TEST_F(GoldenFile, DamagedFileFailsWithItsReason) {
  // The file exists but does not parse, which must be reported as damage and not as a missing
  // file.
  WriteHostFile(dir.path() / "sample.txt", "not a screen\n");
  const std::vector<std::string> failures = Compare(BlankImage());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("is damaged"), std::string::npos) << failures[0];
}

}  // namespace
}  // namespace qel::test
