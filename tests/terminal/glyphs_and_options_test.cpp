/*
 * Checks three parts of the terminal output that need no real terminal: the glyph tables, the
 * options chosen from the environment, and the notice for a window that is too small. The first
 * two compare against tables of expected values. The notice is checked as text, and again after it
 * has been drawn on a TerminalModel and read back row by row.
 */
#include <gtest/gtest.h>

#include "platform/dos_text.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/size_notice.h"
#include "terminal/terminal_model.h"
#include "platform/terminal/terminal_options.h"

namespace qel {
namespace {

// The cases take in box corners and lines, shades and half blocks, the blanks 0 and 255, and
// control codes, which have to appear as symbols: 13 is a note here, not a carriage return.
TEST(GlyphsTest, Utf8GlyphsAreExactForLinesBlocksAndControlSymbols) {
  const struct {
    int byte;
    const char* utf8;
  } cases[] = {
      {201, "\u2554"}, {205, "\u2550"}, {187, "\u2557"}, {186, "\u2551"}, {200, "\u255a"},
      {188, "\u255d"}, {196, "\u2500"}, {179, "\u2502"}, {219, "\u2588"}, {176, "\u2591"},
      {177, "\u2592"}, {178, "\u2593"}, {220, "\u2584"}, {223, "\u2580"}, {0, " "},
      {255, " "},      {1, "\u263a"},   {13, "\u266a"},   {27, "\u2190"},   {127, "\u2302"},
      {132, "\u00e4"}, {'A', "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Glyphs()[c.byte], c.utf8) << "character " << c.byte;
}

TEST(GlyphsTest, AsciiStandInsAreOnePrintableCharacterEach) {
  const GlyphTable& ascii = AsciiGlyphs();
  for (int byte = 0; byte < 256; ++byte) {
    ASSERT_EQ(ascii[byte].size(), 1u) << "character " << byte;
    EXPECT_GE(ascii[byte][0], ' ') << "character " << byte;
    EXPECT_LE(ascii[byte][0], '~') << "character " << byte;
    if (byte >= 32 && byte < 127) {
      EXPECT_EQ(ascii[byte][0], byte);
    }
  }
  // The frame of a box stays a frame.
  EXPECT_EQ(ascii[201] + ascii[205] + ascii[187] + ascii[186] + ascii[200] + ascii[188], "+=+|++");
  EXPECT_EQ(ascii[196] + ascii[179] + ascii[219] + ascii[132], "-|#a");
}

TEST(TerminalOptionsTest, ChosenFromLocaleTermAndSsh) {
  // The pairs of cases mark the borders of the rules. "linux-16color" counts as the Linux console
  // but "linuxish" does not, so a bare prefix match would fail. An empty TERM gives the xterm
  // colours, and a connection over SSH lengthens the wait after Esc from 30 to 100 milliseconds.
  const struct {
    const char* codeset;
    const char* term;
    bool overSsh;
    bool utf8;
    ColourDialect colours;
    int escapeWait;
  } cases[] = {
      {"UTF-8", "xterm-256color", false, true, ColourDialect::kXterm, 30},
      {"utf8", "screen", true, true, ColourDialect::kXterm, 100},
      {"ANSI_X3.4-1968", "linux", false, false, ColourDialect::kLinuxConsole, 30},
      {"ISO-8859-1", "linux-16color", true, false, ColourDialect::kLinuxConsole, 100},
      {"UTF-8", "", false, true, ColourDialect::kXterm, 30},
      {"UTF-8", "linuxish", false, true, ColourDialect::kXterm, 30},
  };
  for (const auto& c : cases) {
    const TerminalOptions options = ChooseTerminalOptions(c.codeset, c.term, c.overSsh);
    EXPECT_EQ(options.utf8, c.utf8) << c.codeset;
    EXPECT_EQ(options.colours, c.colours) << c.term;
    EXPECT_EQ(options.escapeWaitMilliseconds, c.escapeWait) << c.overSsh;
  }
}

// The last argument selects UTF-8, and without it the multiplication sign becomes a plain x.
TEST(SizeNoticeTest, NamesBothSizesAndWhatToDo) {
  EXPECT_EQ(SizeNoticeText(60, 20, true),
            "The QEL V6.2plus upgrade needs a terminal of at least 80 \u00d7 25; this one has "
            "60 \u00d7 20. Please enlarge the window.");
  EXPECT_EQ(SizeNoticeText(79, 25, false),
            "The QEL V6.2plus upgrade needs a terminal of at least 80 x 25; this one has "
            "79 x 25. Please enlarge the window.");
}

TEST(SizeNoticeTest, FitsTheTerminalItIsShownOn) {
  // These sizes are too small in width, in height or in both; 200 by 1 is wide enough but has a
  // single row.
  const struct {
    int width, height;
  } sizes[] = {{60, 20}, {79, 30}, {12, 40}, {5, 3}, {200, 1}};
  for (const auto& size : sizes) {
    test::TerminalModel model(size.width, size.height, ColourDialect::kXterm);
    model.Feed(RenderSizeNotice(size.width, size.height, true));
    std::string shown;
    for (int row = 1; row <= size.height; ++row) {
      const std::string text = model.RowText(row);
      if (text.empty()) continue;
      // A line break may have swallowed the space between two words, so one is put back unless
      // either side still has it. Without this the joined rows could not equal the unwrapped text.
      if (!shown.empty() && shown.back() != ' ' && text.front() != ' ') shown += ' ';
      shown += text;
    }
    const std::string full = SizeNoticeText(size.width, size.height, true);
    // All of it where there is room, and its start where there is not.
    if (size.width * size.height >= 200) {
      // 12 x 40 gives 480 cells and 200 x 1 exactly 200, so both must show the full text. 5 x 3
      // has 15 cells and need only show something.
      EXPECT_EQ(shown, full) << size.width << 'x' << size.height;
    } else {
      EXPECT_FALSE(shown.empty());
    }
  }
}

}  // namespace
}  // namespace qel
