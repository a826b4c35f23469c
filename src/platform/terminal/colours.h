// DOS text colours as ANSI SGR sequences.
//
// The DOS colour numbers order blue, green, red from bit 0 up, ANSI the other
// way round, so bits 0 and 2 swap. Bright foregrounds (8..15) are the aixterm
// colours 90..97, except on the Linux console, which knows none of them and
// shows bold 30..37 bright instead. Blink is SGR 5.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

enum class ColourDialect { kXterm, kLinuxConsole };

// The ANSI colour (0..7) of a DOS colour's lower three bits.
int AnsiColour(int dosColour);

// The SGR that sets a cell attribute from any state: "\x1b[0;93;44m".
std::string FullSgr(std::uint8_t attribute, ColourDialect dialect);

// The SGR that turns the attribute in force into wanted, naming only what
// changes; empty when nothing does.
std::string SgrChange(std::uint8_t shown, std::uint8_t wanted, ColourDialect dialect);

}  // namespace qel
