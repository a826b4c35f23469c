#include "platform/terminal/colours.h"

#include <gtest/gtest.h>

#include "platform/console/screen.h"

namespace qel {
namespace {

TEST(ColoursTest, DosColoursSwapRedAndBlueForAnsi) {
  // DOS 0..7: black blue green cyan red magenta brown grey; ANSI: black red
  // green yellow blue magenta cyan white.
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int dos = 0; dos < 16; ++dos) EXPECT_EQ(AnsiColour(dos), expected[dos & 7]) << "DOS colour " << dos;
}

struct FullCase {
  int foreground, background;  // DOS colours; foreground 16..31 blinks
  const char* xterm;
  const char* linux;
};

const FullCase kFullCases[] = {
    {7, 0, "\x1b[0;37;40m", "\x1b[0;37;40m"},
    {14, 1, "\x1b[0;93;44m", "\x1b[0;1;33;44m"},
    {15, 4, "\x1b[0;97;41m", "\x1b[0;1;37;41m"},
    {8, 0, "\x1b[0;90;40m", "\x1b[0;1;30;40m"},
    {1, 3, "\x1b[0;34;46m", "\x1b[0;34;46m"},
    {12, 6, "\x1b[0;91;43m", "\x1b[0;1;31;43m"},
    {5, 2, "\x1b[0;35;42m", "\x1b[0;35;42m"},
    {30, 1, "\x1b[0;93;44;5m", "\x1b[0;1;33;44;5m"},
    {16, 7, "\x1b[0;30;47;5m", "\x1b[0;30;47;5m"},
};

TEST(ColoursTest, FullSgrSetsEveryPartOfTheAttribute) {
  for (const FullCase& c : kFullCases) {
    const std::uint8_t attribute = MakeAttribute(c.foreground, c.background);
    EXPECT_EQ(FullSgr(attribute, ColourDialect::kXterm), c.xterm) << c.foreground << " on " << c.background;
    EXPECT_EQ(FullSgr(attribute, ColourDialect::kLinuxConsole), c.linux)
        << c.foreground << " on " << c.background;
  }
}

TEST(ColoursTest, ExactColoursAreTheDosRgbValuesOrTheirNearestTableColours) {
  // Bright yellow on blue with blink, bright white on red.
  EXPECT_EQ(FullSgr(0x9E, ColourDialect::kTrueColour), "\x1b[0;38;2;255;255;85;48;2;0;0;170;5m");
  EXPECT_EQ(FullSgr(0x4F, ColourDialect::kTrueColour), "\x1b[0;38;2;255;255;255;48;2;170;0;0m");
  EXPECT_EQ(FullSgr(0x9E, ColourDialect::kXterm256), "\x1b[0;38;5;227;48;5;19;5m");
  EXPECT_EQ(SgrChange(0x1E, 0x4E, ColourDialect::kTrueColour), "\x1b[48;2;170;0;0m");
  EXPECT_EQ(SgrChange(0x1E, 0x1F, ColourDialect::kXterm256), "\x1b[38;5;231m");
  // Greys come from the grey ramp where it is nearer than the cube.
  EXPECT_EQ(NearestCubeColour(7), 248);
  EXPECT_EQ(NearestCubeColour(8), 240);
  EXPECT_EQ(NearestCubeColour(6), 130);  // brown, not dark yellow
  // Sixteen colours that stay sixteen.
  for (int a = 0; a < 16; ++a) {
    EXPECT_GE(NearestCubeColour(a), 16) << "the numbered colours are the user's palette";
    for (int b = a + 1; b < 16; ++b) EXPECT_NE(NearestCubeColour(a), NearestCubeColour(b)) << a << ", " << b;
  }
}

struct ChangeCase {
  std::uint8_t from, to;
  const char* xterm;
  const char* linux;
};

const ChangeCase kChangeCases[] = {
    {0x1E, 0x1E, "", ""},
    {0x07, 0x0F, "\x1b[97m", "\x1b[1m"},       // grey to white: only brightness on the console
    {0x0F, 0x07, "\x1b[37m", "\x1b[22m"},
    {0x1E, 0x1F, "\x1b[97m", "\x1b[37m"},      // yellow to white: both bright
    {0x1E, 0x4E, "\x1b[41m", "\x1b[41m"},
    {0x1E, 0x9E, "\x1b[5m", "\x1b[5m"},
    {0x9E, 0x1E, "\x1b[25m", "\x1b[25m"},
    {0x07, 0xCE, "\x1b[93;41;5m", "\x1b[1;33;41;5m"},  // red is 4 in DOS, 1 in ANSI
    {0x1F, 0x12, "\x1b[32m", "\x1b[22;32m"},
};

TEST(ColoursTest, SgrChangeNamesOnlyWhatChanges) {
  for (const ChangeCase& c : kChangeCases) {
    EXPECT_EQ(SgrChange(c.from, c.to, ColourDialect::kXterm), c.xterm) << int{c.from} << " to " << int{c.to};
    EXPECT_EQ(SgrChange(c.from, c.to, ColourDialect::kLinuxConsole), c.linux)
        << int{c.from} << " to " << int{c.to};
  }
}

}  // namespace
}  // namespace qel
