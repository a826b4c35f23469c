#include "platform/terminal/posix/terminfo.h"

#include <curses.h>
#include <term.h>

#include <algorithm>

namespace qel {

TerminfoAnswer TerminfoSays(const std::string& term) {
  int status = 0;
  // Output descriptor -1: only the entry is read, no terminal is asked.
  if (setupterm(term.c_str(), -1, &status) != OK) return TerminfoAnswer::kUnknown;
  TERMINAL* const entry = cur_term;
  const char* const cursorAddress = tigetstr("cup");
  const bool addressable = cursorAddress != nullptr && cursorAddress != reinterpret_cast<char*>(-1);
  const bool hardcopy = tigetflag("hc") > 0;
  const bool generic = tigetflag("gn") > 0;
  del_curterm(entry);
  if (generic) return TerminfoAnswer::kUnknown;
  return addressable && !hardcopy ? TerminfoAnswer::kCanAddressCursor
                                  : TerminfoAnswer::kCannotAddressCursor;
}

TerminfoTraits TerminfoTraitsOf(const std::string& term) {
  TerminfoTraits traits;
  int status = 0;
  if (term.empty() || setupterm(term.c_str(), -1, &status) != OK) return traits;
  TERMINAL* const entry = cur_term;
  traits.colours = tigetnum("colors");
  // Both are extended flags, which an entry without them reports as absent (0) or unknown (-1).
  traits.directColour = tigetflag("RGB") > 0 || tigetflag("Tc") > 0;
  const char* const enterAlternate = tigetstr("smcup");
  traits.alternateScreen = enterAlternate != nullptr && enterAlternate != reinterpret_cast<char*>(-1);
  // An extended number: -1 where the entry lacks it, -2 where it is not a number.
  traits.utf8 = std::max(tigetnum("U8"), -1);
  del_curterm(entry);
  return traits;
}

}  // namespace qel
