// DOS text colours as ANSI SGR sequences.
//
// Where the terminal can show any colour, the 16 DOS colours are sent as
// their own RGB values (24-bit SGR), or as the nearest colours of the
// 256-colour cube and grey ramp: the 16 numbered colours of a terminal are
// its user's palette, which may be anything (a light theme shows bright
// yellow as grey). Otherwise they are the 16 numbered colours: the DOS colour
// numbers order blue, green, red from bit 0 up, ANSI the other way round, so
// bits 0 and 2 swap; bright foregrounds (8..15) are the aixterm colours
// 90..97, except on the Linux console, which knows none of them and shows
// bold 30..37 bright instead. Blink is SGR 5 in every dialect.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qel {

enum class ColourDialect {
  kXterm,         // the 16 numbered colours
  kLinuxConsole,  // 8 numbered colours, bold for the bright ones
  kXterm256,      // the 256-colour cube and grey ramp
  kTrueColour,    // 24-bit RGB
};

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

// The colours of the DOS colour text screen (the VGA palette), by DOS colour.
extern const std::array<Rgb, 16> kDosRgb;

// The ANSI colour (0..7) of a DOS colour's lower three bits.
int AnsiColour(int dosColour);

// The colour of the 256-colour table (16..255) nearest to a DOS colour.
int NearestCubeColour(int dosColour);

// The SGR that sets a cell attribute from any state: "\x1b[0;93;44m".
std::string FullSgr(std::uint8_t attribute, ColourDialect dialect);

// The SGR that turns the attribute in force into wanted, naming only what
// changes; empty when nothing does.
std::string SgrChange(std::uint8_t shown, std::uint8_t wanted, ColourDialect dialect);

}  // namespace qel
