#include "platform/terminal/colours.h"

#include <vector>

namespace qel {
namespace {

constexpr int kBlinkBit = 128;

int Foreground(std::uint8_t attribute) { return attribute & 15; }
int Background(std::uint8_t attribute) { return (attribute >> 4) & 7; }
bool Blinks(std::uint8_t attribute) { return (attribute & kBlinkBit) != 0; }

int ForegroundCode(int foreground, ColourDialect dialect) {
  const bool bright = foreground >= 8 && dialect == ColourDialect::kXterm;
  return (bright ? 90 : 30) + AnsiColour(foreground);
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

int AnsiColour(int dosColour) {
  return (dosColour & 2) | ((dosColour & 1) << 2) | ((dosColour & 4) >> 2);
}

std::string FullSgr(std::uint8_t attribute, ColourDialect dialect) {
  std::vector<int> parameters{0};
  const int foreground = Foreground(attribute);
  if (dialect == ColourDialect::kLinuxConsole && foreground >= 8) parameters.push_back(1);
  parameters.push_back(ForegroundCode(foreground, dialect));
  parameters.push_back(40 + AnsiColour(Background(attribute)));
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
    if (AnsiColour(shownForeground) != AnsiColour(wantedForeground)) {
      parameters.push_back(ForegroundCode(wantedForeground, dialect));
    }
  } else if (shownForeground != wantedForeground) {
    parameters.push_back(ForegroundCode(wantedForeground, dialect));
  }
  if (Background(shown) != Background(wanted)) parameters.push_back(40 + AnsiColour(Background(wanted)));
  if (Blinks(shown) != Blinks(wanted)) parameters.push_back(Blinks(wanted) ? 5 : 25);
  return parameters.empty() ? std::string() : Sequence(parameters);
}

}  // namespace qel
