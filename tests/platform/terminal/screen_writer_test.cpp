/*
 * Checks the writer that turns a DOS screen image into terminal output, sending only what differs
 * from the frame before. The writer keeps its knowledge of the terminal in a view; the fixture
 * feeds every string it returns to a model terminal and compares the model with the image, so view
 * and model must move on together. The parameterised tests repeat this over several pairs of
 * colour dialect and character set and count escape sequences to keep the output short. The plain
 * tests at the end pin exact bytes, the centring and the cursor moves.
 */
#include "platform/terminal/screen_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "core/dos_text.h"
#include "support/terminal_model.h"
#include "support/case_names.h"

namespace qel {
namespace {

// What the terminal must show for each character, by character set.
char32_t ShownUtf8(unsigned char character) { return test::ShownGlyph(Utf8Glyphs()[character], Charset::kUtf8); }
char32_t ShownLatin1(unsigned char character) {
  return test::ShownGlyph(Latin1Glyphs()[character], Charset::kLatin1);
}
char32_t ShownAscii(unsigned char character) { return test::ShownGlyph(AsciiGlyphs()[character], Charset::kAscii); }

// Returns a plain function because the comparison asks for one character at a time and knows
// nothing of character sets.
char32_t (*ShownGlyphOf(Charset charset))(unsigned char) {
  switch (charset) {
    case Charset::kUtf8: return ShownUtf8;
    case Charset::kLatin1: return ShownLatin1;
    case Charset::kAscii: break;
  }
  return ShownAscii;
}

// A cell is two bytes, the character and then its attribute, hence the step of 2.
ScreenImage Filled(std::uint8_t character, std::uint8_t attribute) {
  ScreenImage image;
  for (int offset = 0; offset < kScreenBytes; offset += 2) {
    image[offset] = character;
    image[offset + 1] = attribute;
  }
  return image;
}

// Rows and columns count from 1, and nothing is checked: callers must stay within 25 rows and 80
// columns.
void SetCell(ScreenImage& image, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  image[CellOffset(row, column)] = character;
  image[CellOffset(row, column) + 1] = attribute;
}

// Random bytes for characters and attributes alike. The generator is passed by reference so that
// the caller's later draws go on from it, and its fixed seeds make a failing run repeatable.
ScreenImage BusyScreen(std::mt19937& random) {
  ScreenImage image;
  for (std::uint8_t& byte : image) byte = static_cast<std::uint8_t>(random());
  return image;
}

int Count(const std::string& bytes, const std::regex& pattern) {
  return static_cast<int>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), pattern),
                                        std::sregex_iterator()));
}

// Counts a colour setting once however many numbers it holds: ESC[93;44m is one match.
const std::regex kSgr("\x1b\\[[0-9;]*m");
// Takes in both absolute moves (H) and steps to the right (C), so a move counts whichever form the
// writer picks.
const std::regex kMove("\x1b\\[[0-9;]*[HC]");

struct Flavour {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  ColourDialect colours;
  Charset charset;
};
using test::PrintTo;

// The writer against a model terminal, in every dialect and glyph set.
class ScreenWriterTest : public testing::TestWithParam<Flavour> {
 protected:
  WriterStyle Style() const { return WriterStyle{&GlyphsFor(GetParam().charset), GetParam().colours}; }
  // Writes next and checks that the model shows it.
  std::string Show(const ScreenImage& next) {
    // Brings view_ up to date with next as well as returning the bytes. They must all reach the
    // model, or the next frame's changes would be worked out from a state the model does not have.
    const std::string bytes = RenderChanges(view_, next, Style());
    model_.Feed(bytes);
    EXPECT_EQ(test::CompareWithImage(model_, next, ShownGlyphOf(GetParam().charset)), "");
    return bytes;
  }

  // A new view knows nothing of the terminal, so the first frame is drawn whole.
  TerminalView view_;
  // Built with the same dialect and set as Style(), since the model has to read the bytes as the
  // terminal they were written for.
  test::TerminalModel model_{kScreenColumns, kScreenRows, GetParam().colours, GetParam().charset};
};

TEST_P(ScreenWriterTest, FirstFrameDrawsEveryCell) {
  std::mt19937 random(1);
  Show(BusyScreen(random));
  ScreenImage everyCharacterAndAttribute;
  // Both values wrap at 256: the last cell, 1999, gets character 207 and attribute 285 - 256 = 29.
  // Over the 2000 cells each of the 256 characters and each of the 256 attributes occurs.
  for (int cell = 0; cell < kScreenBytes / 2; ++cell) {
    everyCharacterAndAttribute[2 * cell] = static_cast<std::uint8_t>(cell);
    everyCharacterAndAttribute[2 * cell + 1] = static_cast<std::uint8_t>(cell / 7);
  }
  // Forgetting the view makes the writer draw everything again over the old picture; a cell it
  // left out would still show the random frame.
  view_ = TerminalView{};
  Show(everyCharacterAndAttribute);
}

TEST_P(ScreenWriterTest, EveryLaterFrameSendsOnlyTheChanges) {
  std::mt19937 random(2);
  ScreenImage image = BusyScreen(random);
  Show(image);
  for (int frame = 0; frame < 60; ++frame) {
    const int changes = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < changes; ++i) {
      const int row = 1 + static_cast<int>(random() % kScreenRows);
      const int column = 1 + static_cast<int>(random() % kScreenColumns);
      // Runs of cells, some in the colours of their neighbours.
      const int run = 1 + static_cast<int>(random() % 6);
      // Stops at column 80, since the cell after it in memory is the first of the next row.
      for (int c = column; c < column + run && c <= kScreenColumns; ++c) {
        // About half the cells take the attribute of the run's first cell, so that frames mix
        // stretches of one colour with changes at every cell.
        const std::uint8_t attribute =
            (random() % 2) ? image[CellOffset(row, column) + 1] : static_cast<std::uint8_t>(random());
        SetCell(image, row, c, static_cast<std::uint8_t>(random()), attribute);
      }
    }
    // The corners, where terminals wrap and scroll.
    if (frame % 5 == 0) SetCell(image, 25, 80, static_cast<std::uint8_t>(frame), 0x1E);
    // The solid block in the top right corner: outside UTF-8 it is sent as a blank, so here its
    // colours alone must make it solid.
    if (frame % 7 == 0) SetCell(image, 1, 80, static_cast<std::uint8_t>(219), 0x4F);
    Show(image);
    EXPECT_EQ(Show(image), "") << "an unchanged frame sends nothing";
  }
}

TEST_P(ScreenWriterTest, ColoursAreSetOnlyWhenTheyChange) {
  ScreenImage image = Filled('x', 0x07);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      SetCell(image, row, column, 'x', static_cast<std::uint8_t>(row * 9));
    }
  }
  // 25 rows of one attribute each, the first two alike: 24 colour changes.
  SetCell(image, 1, 1, 'x', 18);
  for (int column = 1; column <= kScreenColumns; ++column) SetCell(image, 1, column, 'x', 18);
  const std::string bytes = Show(image);
  // Rows 1 and 2 share attribute 18 and rows 3 to 25 have one each, from 27 to 225: 1 + 23 = 24,
  // the first colour of the frame included.
  EXPECT_EQ(Count(bytes, kSgr), 24);
}

TEST_P(ScreenWriterTest, ARunOfChangedCellsNeedsOneCursorMove) {
  Show(Filled(' ', 0x1E));
  ScreenImage image = Filled(' ', 0x1E);
  for (int column = 10; column <= 30; ++column) SetCell(image, 3, column, 'a', 0x1E);
  // The 21 cells follow one another, and each glyph leaves the cursor on the next cell, so the
  // move to column 10 is enough.
  EXPECT_EQ(Count(Show(image), kMove), 1);
}

TEST_P(ScreenWriterTest, ShortGapsAreSteppedOverCheaply) {
  Show(Filled(' ', 0x1E));
  ScreenImage image = Filled(' ', 0x1E);
  SetCell(image, 3, 10, 'a', 0x1E);
  SetCell(image, 3, 12, 'b', 0x1E);  // one unchanged blank between
  SetCell(image, 3, 40, 'c', 0x1E);  // a long gap
  const std::string bytes = Show(image);
  // A cursor move to the first cell and one over the long gap; the blank is drawn again.
  EXPECT_EQ(Count(bytes, kMove), 2) << testing::PrintToString(bytes);
  // Two full moves of 7 bytes, "a b" and "c" make 18. The limit leaves no room for setting again
  // the colour that is already in force.
  EXPECT_LE(bytes.size(), 20u);
}

TEST_P(ScreenWriterTest, ACharacterSetIsShiftedOnlyWhereItChanges) {
  Show(Filled(' ', 0x1E));
  // A frame row: a corner, 30 lines, a corner, then text.
  ScreenImage image = Filled(' ', 0x1E);
  SetCell(image, 5, 10, 201, 0x1E);
  for (int column = 11; column <= 40; ++column) SetCell(image, 5, column, 205, 0x1E);
  SetCell(image, 5, 41, 187, 0x1E);
  SetCell(image, 5, 42, 'x', 0x1E);
  const std::string bytes = Show(image);
  const int shifts = Count(bytes, std::regex("\x1b\\([0B]"));
  // Outside UTF-8 one shift selects the line-drawing set before the corner and one returns to text
  // before the x; the 32 frame cells between share the first.
  EXPECT_EQ(shifts, GetParam().charset == Charset::kUtf8 ? 0 : 2) << testing::PrintToString(bytes);
}

TEST_P(ScreenWriterTest, AnImageSetOffFromTheCornerIsDrawnThere) {
  test::TerminalModel big(120, 40, GetParam().colours, GetParam().charset);
  TerminalView view;
  // Must come before the first frame: it clears the whole window and sets the view's offsets, (40
  // - 25) / 2 = 7 rows, rounded down, and (120 - 80) / 2 = 20 columns.
  big.Feed(RenderClearedTerminal(view, 120, 40));
  EXPECT_EQ(view.top, 7);
  EXPECT_EQ(view.left, 20);
  std::mt19937 random(3);
  ScreenImage image = BusyScreen(random);
  big.Feed(RenderChanges(view, image, Style()));
  for (int step = 0; step < 20; ++step) {
    // Single cells down a diagonal, from row 1, column 80 to row 20, column 61, so each step needs
    // a cursor move that includes the offset.
    SetCell(image, 1 + step, 80 - step, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
    big.Feed(RenderChanges(view, image, Style()));
  }
  char32_t (*glyphOf)(unsigned char) = ShownGlyphOf(GetParam().charset);
  for (int row = 1; row <= 40; ++row) {
    for (int column = 1; column <= 120; ++column) {
      const test::ModelCell& cell = big.At(row, column);
      // Terminal row 8 is image row 1 and column 21 is image column 1; the image ends at row 32
      // and column 100.
      const int imageRow = row - 7, imageColumn = column - 20;
      if (imageRow < 1 || imageRow > kScreenRows || imageColumn < 1 || imageColumn > kScreenColumns) {
        // The surround: black blanks.
        ASSERT_EQ(cell.glyph, U' ') << row << ',' << column;
        ASSERT_EQ(cell.background, 0) << row << ',' << column;
        continue;
      }
      ASSERT_EQ(cell.glyph, glyphOf(image[CellOffset(imageRow, imageColumn)])) << row << ',' << column;
      // The background is bits 4 to 6 of the attribute; the mask drops bit 7. The helper is needed
      // because DOS and ANSI number colours differently: blue is 1 in DOS and 4 in ANSI.
      ASSERT_EQ(cell.background, test::ExpectedAnsiColour((image[CellOffset(imageRow, imageColumn) + 1] >> 4) & 7));
    }
  }
}

// Not every pairing is run: the xterm dialect gets all three character sets, the others one or
// two.
INSTANTIATE_TEST_SUITE_P(Dialects, ScreenWriterTest,
                         testing::Values(Flavour{"XtermUtf8", ColourDialect::kXterm, Charset::kUtf8},
                                         Flavour{"XtermLatin1", ColourDialect::kXterm, Charset::kLatin1},
                                         Flavour{"XtermAscii", ColourDialect::kXterm, Charset::kAscii},
                                         Flavour{"Xterm256Utf8", ColourDialect::kXterm256, Charset::kUtf8},
                                         Flavour{"TrueColourAscii", ColourDialect::kTrueColour, Charset::kAscii},
                                         Flavour{"LinuxUtf8", ColourDialect::kLinuxConsole, Charset::kUtf8},
                                         Flavour{"LinuxAscii", ColourDialect::kLinuxConsole, Charset::kAscii}),
                         [](const testing::TestParamInfo<Flavour>& param) { return std::string(param.param.name); });

TEST(ScreenWriterBytesTest, OneChangedCellIsOneMoveOneColourAndOneGlyph) {
  TerminalView view;
  const WriterStyle style;
  // The bytes of this first frame are of no interest, but the view has to know the old picture
  // before a single change can be told from it.
  RenderChanges(view, Filled(' ', 0x07), style);
  ScreenImage image = Filled(' ', 0x07);
  SetCell(image, 5, 12, 201, 0x1E);
  // Attribute 0x1E is colour 14 on 1, bright yellow on blue, which becomes 93 and 44.
  EXPECT_EQ(RenderChanges(view, image, style), "\x1b[5;12H\x1b[93;44m\u2554");
}

// The spare rows or columns are halved and rounded down: 26 rows leave 1, which gives 0, and 27
// leave 2, which gives 1. A window smaller than the image gives 0, not a negative offset.
TEST(ScreenWriterBytesTest, TheImageIsCentredAHalfCellUpAndLeft) {
  const struct {
    int height, top;
  } heights[] = {{24, 0}, {25, 0}, {26, 0}, {27, 1}, {40, 7}};
  for (const auto& c : heights) EXPECT_EQ(ImageTop(c.height), c.top) << c.height;
  const struct {
    int width, left;
  } widths[] = {{79, 0}, {80, 0}, {81, 0}, {82, 1}, {120, 20}};
  for (const auto& c : widths) EXPECT_EQ(ImageLeft(c.width), c.left) << c.width;
}

// A column of 1, and a row of 1 along with it, may be left out, because terminals take a missing
// number as 1.
TEST(ScreenWriterBytesTest, CursorMovesUseTheShortForms) {
  EXPECT_EQ(CursorTo(1, 1), "\x1b[H");
  EXPECT_EQ(CursorTo(7, 1), "\x1b[7H");
  EXPECT_EQ(CursorTo(25, 80), "\x1b[25;80H");
}

}  // namespace
}  // namespace qel
