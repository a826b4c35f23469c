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

}  // namespace qel
