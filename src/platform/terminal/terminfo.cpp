/*
 * Looks up one terminal type in terminfo and reduces its entry to whether the cursor can be
 * placed.
 */
#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace qel {

TerminfoAnswer TerminfoSays(const std::string& term) {
  // Given a status pointer, setupterm returns an error; given null it would print a message and
  // exit the program.
  int status = 0;
  // Output descriptor -1: only the entry is read, no terminal is asked.
  if (setupterm(term.c_str(), -1, &status) != OK) return TerminfoAnswer::kUnknown;
  TERMINAL* const entry = cur_term;
  const char* const cursorAddress = tigetstr("cup");
  const bool addressable = cursorAddress != nullptr && cursorAddress != reinterpret_cast<char*>(-1);
  const bool hardcopy = tigetflag("hc") > 0;
  const bool generic = tigetflag("gn") > 0;
  // Freed only after the last tiget call, since those read cur_term.
  del_curterm(entry);
  if (generic) return TerminfoAnswer::kUnknown;
  return addressable && !hardcopy ? TerminfoAnswer::kCanAddressCursor
                                  : TerminfoAnswer::kCannotAddressCursor;
}

}  // namespace qel
