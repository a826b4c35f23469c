/*
 * Turns a DOS attribute byte into an SGR sequence for the terminal's dialect. FullSgr and
 * SgrChange split the byte into foreground, background and blink, gather parameters through
 * AddColour and join them in Sequence. SgrChange relies on shown being what the terminal has in
 * force; from an unknown state only FullSgr, which resets first, gives the right result.
 */
#include "platform/terminal/colours.h"

#include <vector>

namespace qel {
namespace {

constexpr int kBlinkBit = 128;

int Foreground(std::uint8_t attribute) { return attribute & 15; }
// Three bits only: bit 7 is blink, so a background is never bright.
int Background(std::uint8_t attribute) { return (attribute >> 4) & 7; }
bool Blinks(std::uint8_t attribute) { return (attribute & kBlinkBit) != 0; }

// The channel values of the 256-colour table: the 6 x 6 x 6 cube from 16 on,
// the 24 greys from 232 on.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

Rgb TableColour(int index) {
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  // The index counts in base 6, red first: 196 gives 180, digits 5 0 0, so pure red (255, 0, 0).
  const int cube = index - 16;
  return {static_cast<std::uint8_t>(kCubeLevels[cube / 36]), static_cast<std::uint8_t>(kCubeLevels[cube / 6 % 6]),
          static_cast<std::uint8_t>(kCubeLevels[cube % 6])};
}

int Distance(Rgb a, Rgb b) {
  const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

// The parameters that set a foreground (isBackground false) or background.
void AddColour(std::vector<int>& parameters, int dosColour, bool isBackground, ColourDialect dialect) {
  switch (dialect) {
    case ColourDialect::kTrueColour: {
      const Rgb rgb = kDosRgb[dosColour];
      parameters.insert(parameters.end(), {isBackground ? 48 : 38, 2, rgb.red, rgb.green, rgb.blue});
      return;
    }
    case ColourDialect::kXterm256:
      parameters.insert(parameters.end(), {isBackground ? 48 : 38, 5, NearestCubeColour(dosColour)});
      return;
    case ColourDialect::kXterm:
    case ColourDialect::kLinuxConsole: {
      // The Linux console gets its brightness from the bold parameter that FullSgr and SgrChange
      // push themselves.
      const bool bright = !isBackground && dosColour >= 8 && dialect == ColourDialect::kXterm;
      parameters.push_back((isBackground ? 40 : bright ? 90 : 30) + AnsiColour(dosColour));
      return;
    }
  }
}

std::string Sequence(const std::vector<int>& parameters) {
  std::string out = "\x1b[";
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) out += ';';
    out += std::to_string(parameters[i]);
  }
  out += 'm';
  return out;
}

}  // namespace

const std::array<Rgb, 16> kDosRgb = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

int AnsiColour(int dosColour) {
  // Yellow, 14, keeps bit 1 and moves bit 2 to bit 0, which gives 3: 93 on xterm, bold 33 on the
  // Linux console.
  return (dosColour & 2) | ((dosColour & 1) << 2) | ((dosColour & 4) >> 2);
}

int NearestCubeColour(int dosColour) {
  const Rgb wanted = kDosRgb[dosColour & 15];
  int best = 16;
  for (int index = 17; index < 256; ++index) {
    // A tie keeps the lower index. Light grey (170 in each channel) ends at 248, the grey of 168,
    // at distance 12, against 75 for the cube's 175.
    if (Distance(TableColour(index), wanted) < Distance(TableColour(best), wanted)) best = index;
  }
  return best;
}

std::string FullSgr(std::uint8_t attribute, ColourDialect dialect) {
  std::vector<int> parameters{0};
  const int foreground = Foreground(attribute);
  if (dialect == ColourDialect::kLinuxConsole && foreground >= 8) parameters.push_back(1);
  AddColour(parameters, foreground, false, dialect);
  AddColour(parameters, Background(attribute), true, dialect);
  if (Blinks(attribute)) parameters.push_back(5);
  return Sequence(parameters);
}

std::string SgrChange(std::uint8_t shown, std::uint8_t wanted, ColourDialect dialect) {
  std::vector<int> parameters;
  const int shownForeground = Foreground(shown);
  const int wantedForeground = Foreground(wanted);
  if (dialect == ColourDialect::kLinuxConsole) {
    const bool wantedBright = wantedForeground >= 8;
    if ((shownForeground >= 8) != wantedBright) parameters.push_back(wantedBright ? 1 : 22);
    // Bold alone tells 7 from 15 here, since both give ANSI 7; that change sends just 1, and the
    // way back 22.
    if (AnsiColour(shownForeground) != AnsiColour(wantedForeground)) {
      AddColour(parameters, wantedForeground, false, dialect);
    }
  } else if (shownForeground != wantedForeground) {
    AddColour(parameters, wantedForeground, false, dialect);
  }
  if (Background(shown) != Background(wanted)) AddColour(parameters, Background(wanted), true, dialect);
  if (Blinks(shown) != Blinks(wanted)) parameters.push_back(Blinks(wanted) ? 5 : 25);
  // No parameters must mean no sequence: an SGR without any is a reset and would undo the
  // attribute in force.
  return parameters.empty() ? std::string() : Sequence(parameters);
}

}  // namespace qel
