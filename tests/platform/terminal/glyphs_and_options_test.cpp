/*
 * Checks the decisions made before anything is drawn: which bytes stand for each DOS character,
 * which character set and colour dialect a terminal gets, whether it has an alternate screen and
 * can place its cursor, and what the notice on a too small terminal says. Most tests walk a table
 * of cases through a function that takes everything it needs as arguments, so the machine's own
 * settings play no part. The exceptions look up entries in the installed terminfo database, and
 * one test sets environment variables of the process and puts them back. Glyphs outside UTF-8 and
 * the rendered notice are judged by what a model terminal shows for them, not by the bytes sent.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dos_text.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/size_notice.h"
#include "platform/terminal/posix/terminal_environment.h"
#include "support/terminal_model.h"
#include "platform/terminal/posix/terminfo.h"

namespace qel {
namespace {

// The symbols of control codes such as 1, 13 and 27 must come out as printable text: sent raw, 13
// would return the cursor and 27 would start an escape sequence. 0 and 255 both show as a blank.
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
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Glyphs()[c.byte].bytes, c.utf8) << "character " << c.byte;
    // Text glyphs need no switch to a line-drawing set, which the writer's tests count on when
    // they expect no shifts in UTF-8.
    EXPECT_EQ(Utf8Glyphs()[c.byte].set, Glyph::kText) << "character " << c.byte;
  }
}

// What a terminal of each character set shows for the characters of a box.
TEST(GlyphsTest, WithoutUtf8FramesAreRealLinesAndTheBlockIsSolid) {
  // The expected values are the characters seen on the terminal, not the bytes sent: ShownGlyph
  // takes the glyph together with its set. So the double corner 201 is expected as the single
  // corner U+250C in both sets, though a single byte is sent for it.
  const struct {
    int byte;
    char32_t latin1, ascii;
  } cases[] = {
      // The double frame of the boxes as single lines.
      {201, U'\u250C', U'\u250C'}, {205, U'\u2500', U'\u2500'}, {187, U'\u2510', U'\u2510'},
      {186, U'\u2502', U'\u2502'}, {200, U'\u2514', U'\u2514'}, {188, U'\u2518', U'\u2518'},
      // Tees and crosses, single and mixed.
      {195, U'\u251C', U'\u251C'}, {180, U'\u2524', U'\u2524'}, {202, U'\u2534', U'\u2534'},
      {209, U'\u252C', U'\u252C'}, {206, U'\u253C', U'\u253C'}, {216, U'\u253C', U'\u253C'},
      // The cursor block, the shades.
      {219, U'\u2588', U'\u2588'}, {176, U'\u2592', U'\u2592'}, {178, U'\u2592', U'\u2592'},
      // Letters and signs: Latin-1 has them, ASCII stands in.
      {132, U'\u00e4', U'a'},      {154, U'\u00dc', U'U'},      {248, U'\u00b0', U'\u00b0'},
      {241, U'\u00b1', U'\u00b1'}, {225, U'\u00df', U'B'},      {'A', U'A', U'A'},
      {1, U'o', U'o'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::ShownGlyph(Latin1Glyphs()[c.byte], Charset::kLatin1), c.latin1) << "character " << c.byte;
    EXPECT_EQ(test::ShownGlyph(AsciiGlyphs()[c.byte], Charset::kAscii), c.ascii) << "character " << c.byte;
  }
  // Every glyph is one byte: a printable ASCII character or, for Latin-1, a
  // byte of its upper half; the solid cell is a blank.
  for (Charset charset : {Charset::kLatin1, Charset::kAscii}) {
    for (int byte = 0; byte < 256; ++byte) {
      const Glyph& glyph = GlyphsFor(charset)[byte];
      // An assertion that stops the test, because the next line reads the first byte and an empty
      // glyph has none.
      ASSERT_EQ(glyph.bytes.size(), 1u) << "character " << byte;
      // Without the cast a byte such as 0xE4 would be negative where char is signed, and the
      // comparison with 0xA0 would fail for it.
      const auto shown = static_cast<unsigned char>(glyph.bytes[0]);
      const bool printable = shown >= ' ' && shown <= '~';
      // Bytes 0x80 to 0x9F are refused even for Latin-1, where they are control codes; 127 is
      // refused as well, since the printable range ends at '~'.
      EXPECT_TRUE(printable || (charset == Charset::kLatin1 && shown >= 0xA0)) << "character " << byte;
      // 32 to 126 must stand for themselves. 127 is left out: in the DOS character set it is a
      // symbol, not a letter or sign of ASCII.
      if (byte >= 32 && byte < 127) {
        EXPECT_EQ(glyph.bytes, std::string(1, static_cast<char>(byte)));
      }
    }
  }
}

// With the locale installed its codeset decides, so de_DE@euro with ISO-8859-15 falls to ASCII,
// there being no table for that set. Not installed, only the name is left: the part after the dot
// counts, with or without hyphens and without a modifier such as @euro. A name with no such part,
// or an empty one, gives ASCII.
TEST(TerminalOptionsTest, TheCharsetComesFromTheLocaleOrItsName) {
  const struct {
    const char* codeset;
    bool installed;
    const char* localeName;
    Charset charset;
  } cases[] = {
      {"UTF-8", true, "en_US.UTF-8", Charset::kUtf8},
      {"utf8", true, "C.utf8", Charset::kUtf8},
      {"ISO-8859-1", true, "de_DE.ISO-8859-1", Charset::kLatin1},
      {"ANSI_X3.4-1968", true, "C", Charset::kAscii},
      {"ISO-8859-15", true, "de_DE@euro", Charset::kAscii},
      // The named locale is not installed: the C locale's codeset says nothing.
      {"ANSI_X3.4-1968", false, "en_US.UTF-8", Charset::kUtf8},
      {"ANSI_X3.4-1968", false, "de_DE.utf8@euro", Charset::kUtf8},
      {"ANSI_X3.4-1968", false, "fr_FR.iso88591", Charset::kLatin1},
      {"ANSI_X3.4-1968", false, "fr_FR", Charset::kAscii},
      {"ANSI_X3.4-1968", false, "", Charset::kAscii},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseCharset(c.codeset, c.installed, c.localeName), c.charset)
        << c.codeset << ' ' << c.installed << ' ' << c.localeName;
  }
}

// A terminal in UTF-8 mode (its entry's U8#1: the Linux console's, tmux's)
// is sent UTF-8 whatever the locale: frames as real double lines and the
// cursor block as the full block, never letters of a line-drawing set it
// ignores, nor a blank in reverse video.
TEST(TerminalOptionsTest, ATerminalInUtf8ModeGetsUtf8FramesWhateverTheLocale) {
  // terminfoUtf8 has three states: 1 and 0 are values from the entry, -1 means that the entry
  // lacks the capability or that there is no entry. Just 1 overrides the locale; 0 does not take
  // UTF-8 away from a locale that has it.
  const struct {
    int terminfoUtf8;
    Charset locale;
    Charset expected;
  } cases[] = {
      {1, Charset::kUtf8, Charset::kUtf8},   {1, Charset::kLatin1, Charset::kUtf8},
      {1, Charset::kAscii, Charset::kUtf8},  {0, Charset::kUtf8, Charset::kUtf8},
      {0, Charset::kLatin1, Charset::kLatin1}, {0, Charset::kAscii, Charset::kAscii},
      {-1, Charset::kUtf8, Charset::kUtf8},  {-1, Charset::kLatin1, Charset::kLatin1},
      {-1, Charset::kAscii, Charset::kAscii},
  };
  for (const auto& c : cases) {
    const Charset chosen = ChooseTerminalCharset(c.locale, c.terminfoUtf8);
    EXPECT_EQ(chosen, c.expected) << "U8 " << c.terminfoUtf8 << ", locale " << static_cast<int>(c.locale);
    // Used in both directions below: where UTF-8 is expected each glyph must be the exact text,
    // and elsewhere it must not be, so a table handed out for the wrong set fails either way.
    const bool utf8 = c.expected == Charset::kUtf8;
    for (const auto& [byte, glyph] : {std::pair{201, "\u2554"}, std::pair{186, "\u2551"}, std::pair{219, "\u2588"}}) {
      const Glyph& sent = GlyphsFor(chosen)[byte];
      EXPECT_EQ(sent.set == Glyph::kText && sent.bytes == glyph, utf8)
          << "character " << byte << ", U8 " << c.terminfoUtf8 << ", locale " << static_cast<int>(c.locale);
    }
  }
  // From the terminfo database every system has (ncurses-base).
  EXPECT_EQ(TerminfoTraitsOf("linux").utf8, 1);
  EXPECT_EQ(TerminfoTraitsOf("tmux-256color").utf8, 1);
  // An entry without U8 and a terminal with no entry give the same -1, and so both keep the
  // locale's set.
  EXPECT_EQ(TerminfoTraitsOf("xterm-256color").utf8, -1);
  EXPECT_EQ(TerminfoTraitsOf("no-such-terminal").utf8, -1);
}

// The whole way from the environment: the Linux console in the C and in a
// Latin-1 locale, beside an xterm, which keeps the locale's set.
TEST(TerminalOptionsTest, TheLinuxConsoleInTheCLocaleIsSentUtf8) {
  // The optional keeps an unset variable apart from one set to an empty string, so that the first
  // is unset again at the end and the second is set to empty.
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"TERM", "LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // The value is copied into a string because the pointer from getenv need not stay valid once
    // setenv changes the variable.
    saved.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
  }
  const struct {
    const char* term;
    const char* locale;
    Charset expected;
  } cases[] = {
      {"linux", "C", Charset::kUtf8},
      {"linux", "fr_FR.ISO-8859-1", Charset::kUtf8},
      {"xterm-256color", "C", Charset::kAscii},
      {"xterm-256color", "fr_FR.ISO-8859-1", Charset::kLatin1},
  };
  for (const auto& c : cases) {
    setenv("TERM", c.term, 1);
    // LC_ALL alone is enough, as it outranks LC_CTYPE and LANG. The Latin-1 cases hold whether or
    // not fr_FR is installed: the codeset gives the answer if it is, the name if it is not.
    setenv("LC_ALL", c.locale, 1);
    // A check that lets the test go on after a failure, so that the variables are put back in any
    // case; an assertion here would leave them changed for the tests that follow.
    EXPECT_EQ(TerminalOptionsFromEnvironment().charset, c.expected) << c.term << ' ' << c.locale;
  }
  for (const Saved& variable : saved) {
    if (variable.value) {
      setenv(variable.name.c_str(), variable.value->c_str(), 1);
    } else {
      unsetenv(variable.name.c_str());
    }
  }
  // The locale belongs to the process and does not follow the variables, so restoring those is not
  // enough. "C" is the locale a program starts in.
  std::setlocale(LC_CTYPE, "C");
}

// The console is recognised by "linux" alone or followed by a hyphen: linux-16color counts,
// linuxish does not. Over SSH the wait after an Esc is 100 ms instead of 30, since the rest of a
// key's sequence may arrive later on a network line. An empty TERM gets the xterm dialect.
TEST(TerminalOptionsTest, ChosenFromTermAndSsh) {
  const struct {
    const char* term;
    bool overSsh;
    ColourDialect colours;
    int escapeWait;
  } cases[] = {
      {"xterm-256color", false, ColourDialect::kXterm, 30},
      {"screen", true, ColourDialect::kXterm, 100},
      {"linux", false, ColourDialect::kLinuxConsole, 30},
      {"linux-16color", true, ColourDialect::kLinuxConsole, 100},
      {"", false, ColourDialect::kXterm, 30},
      {"linuxish", false, ColourDialect::kXterm, 30},
  };
  for (const auto& c : cases) {
    const TerminalOptions options = ChooseTerminalOptions(Charset::kAscii, c.term, c.overSsh);
    EXPECT_EQ(options.charset, Charset::kAscii);
    EXPECT_EQ(options.colours, c.colours) << c.term;
    EXPECT_EQ(options.escapeWaitMilliseconds, c.escapeWait) << c.overSsh;
    EXPECT_EQ(options.term, c.term);
  }
}

// The console's name is decisive and beats COLORTERM. Otherwise "truecolor" or "24bit" in
// COLORTERM, or a direct-colour entry, gives exact colours; "yes" counts for nothing. After that
// 256 colours in terminfo select the palette of that size, and fewer, or the -1 of an unknown
// terminal, leave the basic dialect.
TEST(TerminalOptionsTest, ColoursAsExactAsTheTerminalCanShowThem) {
  const struct {
    const char* term;
    const char* colourTerm;
    int terminfoColours;
    bool terminfoDirect;
    ColourDialect expected;
  } cases[] = {
      {"xterm-256color", "truecolor", 256, false, ColourDialect::kTrueColour},
      {"xterm-256color", "24bit", 256, false, ColourDialect::kTrueColour},
      {"xterm-direct", "", 16777216, true, ColourDialect::kTrueColour},
      {"xterm-256color", "", 256, false, ColourDialect::kXterm256},
      {"xterm", "", 8, false, ColourDialect::kXterm},
      {"no-such-terminal", "", -1, false, ColourDialect::kXterm},
      {"xterm", "yes", 8, false, ColourDialect::kXterm},
      // The Linux console knows no other colours than its 8, however it is named.
      {"linux", "truecolor", 8, false, ColourDialect::kLinuxConsole},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseColourDialect(c.term, c.colourTerm, c.terminfoColours, c.terminfoDirect), c.expected)
        << c.term << " COLORTERM=" << c.colourTerm;
  }
  // From the terminfo database every system has.
  EXPECT_GE(TerminfoTraitsOf("xterm-256color").colours, 256);
  EXPECT_LT(TerminfoTraitsOf("xterm").colours, 256);
  EXPECT_FALSE(TerminfoTraitsOf("xterm-256color").directColour);
}

// The arguments after the name tell whether GNU screen is around the program, whether tmux is, and
// whether the entry has an alternate screen. In these cases a name beginning with "screen" counts
// against the terminal only inside GNU screen with no tmux.
TEST(TerminalOptionsTest, GnuScreenAndEntriesWithoutSmcupHaveNoAlternateScreen) {
  EXPECT_TRUE(LacksAlternateScreen("screen", true, false, true));
  EXPECT_TRUE(LacksAlternateScreen("screen.xterm-256color", true, false, true));
  EXPECT_FALSE(LacksAlternateScreen("screen", true, true, true)) << "tmux inside GNU screen";
  EXPECT_FALSE(LacksAlternateScreen("screen", false, true, true)) << "tmux with TERM=screen";
  EXPECT_FALSE(LacksAlternateScreen("xterm-256color", true, false, true)) << "an xterm started from screen";
  // Without smcup in the entry the answer is yes, although neither GNU screen nor tmux is there.
  EXPECT_TRUE(LacksAlternateScreen("vt100", false, false, false));
  EXPECT_TRUE(TerminfoTraitsOf("xterm").alternateScreen);
  EXPECT_FALSE(TerminfoTraitsOf("vt100").alternateScreen);
}

TEST(TerminalOptionsTest, OnlyATerminalKnownToHaveNoCursorAddressingIsRefused) {
  // From the terminfo database every system has (ncurses-base).
  EXPECT_FALSE(TerminalCanAddressCursor("dumb"));
  EXPECT_TRUE(TerminalCanAddressCursor("xterm"));
  EXPECT_TRUE(TerminalCanAddressCursor("linux"));
  EXPECT_TRUE(TerminalCanAddressCursor("vt100"));
  // Nothing known against them: today's terminals all can.
  EXPECT_TRUE(TerminalCanAddressCursor(""));
  EXPECT_TRUE(TerminalCanAddressCursor("no-such-terminal-anywhere"));
  // The chosen options carry the answer along, so a front end can refuse such a terminal by its
  // options, before touching it.
  EXPECT_FALSE(ChooseTerminalOptions(Charset::kUtf8, "dumb", false).cursorAddressable);
  EXPECT_TRUE(ChooseTerminalOptions(Charset::kUtf8, "tmux-256color", false).cursorAddressable);
}

// All three kinds share the sentence with the sizes and differ in what follows it: leaving is
// offered only where the wait may be left. The multiplication sign follows the character set: two
// bytes in UTF-8, the byte 0xD7 in Latin-1, the letter x in ASCII.
TEST(SizeNoticeTest, NamesTheProgramBothSizesAndWhatToDo) {
  const std::string start = "The QEL V6.2plus upgrade needs a terminal of at least 80 \u00d7 25; this one has 80 \u00d7 24.";
  EXPECT_EQ(SizeNoticeText("QEL V6.2plus upgrade", NoticeKind::kWaitingForKey, 80, 24, Charset::kUtf8),
            start + " Please enlarge the window.");
  EXPECT_EQ(SizeNoticeText("QEL V6.2plus upgrade", NoticeKind::kMayLeave, 80, 24, Charset::kUtf8),
            start + " Please enlarge the window, or press Esc, q or Ctrl+C to leave.");
  EXPECT_EQ(SizeNoticeText("QEL V6.2plus upgrade", NoticeKind::kWorking, 80, 24, Charset::kUtf8),
            start + " It goes on meanwhile; please enlarge the window to follow it.");
  EXPECT_EQ(SizeNoticeText("probe", NoticeKind::kWaitingForKey, 79, 25, Charset::kAscii),
            "The probe needs a terminal of at least 80 x 25; this one has 79 x 25. Please enlarge the window.");
  // In the expected text the blank after \xd7 also ends the hex escape, which would otherwise take
  // in the digits of the size.
  EXPECT_EQ(SizeNoticeText("probe", NoticeKind::kWaitingForKey, 79, 25, Charset::kLatin1),
            "The probe needs a terminal of at least 80 \xd7 25; this one has 79 \xd7 25. Please enlarge the window.");
}

TEST(SizeNoticeTest, FitsTheTerminalItIsShownOn) {
  const struct {
    // From a window one row short to ones far too small. The text has 147 characters: 200 x 1
    // holds it in one row, while the 15 cells of 5 x 3 cannot.
    int width, height;
  } sizes[] = {{80, 24}, {60, 20}, {79, 30}, {12, 40}, {5, 3}, {200, 1}};
  for (const auto& size : sizes) {
    const std::string full =
        SizeNoticeText("QEL V6.2plus upgrade", NoticeKind::kMayLeave, size.width, size.height, Charset::kUtf8);
    test::TerminalModel model(size.width, size.height, ColourDialect::kXterm);
    model.Feed(RenderSizeNotice(full, size.width, size.height));
    std::string shown;
    for (int row = 1; row <= size.height; ++row) {
      const std::string text = model.RowText(row);
      // Skipping empty rows also keeps front() below from being called on an empty string.
      if (text.empty()) continue;
      // A size is never broken over two lines.
      if (size.width >= 10) {
        // Looks for a break on either side of the sign. Below 10 columns this is not asked, since
        // "80 × 25;" alone takes 8.
        EXPECT_FALSE(text.ends_with("\u00d7") || text.starts_with("\u00d7") || text.ends_with(" 80"))
            << size.width << 'x' << size.height << ": " << text;
      }
      // Puts back the blank lost where a line was broken, but not a second one if a row already
      // begins or ends with it, so that the joined rows can equal the full text.
      if (!shown.empty() && shown.back() != ' ' && text.front() != ' ') shown += ' ';
      shown += text;
    }
    // All of it where there is room, and its start where there is not.
    if (size.width * size.height >= 200) {
      EXPECT_EQ(shown, full) << size.width << 'x' << size.height;
    } else {
      EXPECT_FALSE(shown.empty());
    }
  }
}

}  // namespace
}  // namespace qel
