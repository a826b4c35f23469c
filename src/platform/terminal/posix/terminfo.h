// What the terminfo database says of a terminal type. Kept apart: the curses
// header defines a macro for every capability name (lines, columns, bell ...),
// which must not reach other code.
#pragma once

#include <string>

namespace qel {

enum class TerminfoAnswer {
  kUnknown,               // no entry, a generic one, or no database
  kCanAddressCursor,
  kCannotAddressCursor,   // no cursor_address, or a hardcopy terminal
};

TerminfoAnswer TerminfoSays(const std::string& term);

// What the entry tells of colours and of the alternate screen; the defaults
// where there is no entry.
struct TerminfoTraits {
  int colours = -1;              // max_colors; -1: not told
  bool directColour = false;     // the RGB or Tc flag: 24-bit colour
  bool alternateScreen = true;   // enter_ca_mode (smcup) is there
  int utf8 = -1;                 // U8: 1 for a terminal in UTF-8 mode whatever the locale; -1: not told
};

TerminfoTraits TerminfoTraitsOf(const std::string& term);

}  // namespace qel
