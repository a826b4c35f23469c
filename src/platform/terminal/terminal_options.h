// What the program must know of the terminal it runs on, from the locale and
// the environment.
#pragma once

#include <string_view>

#include "platform/terminal/colours.h"

namespace qel {

struct TerminalOptions {
  bool utf8 = true;  // glyphs and typed characters as UTF-8, else ASCII stand-ins
  ColourDialect colours = ColourDialect::kXterm;
  // How long an Esc waits for the rest of a sequence before it is the Esc key.
  // Over a network the bytes of one key can arrive apart, so it waits longer.
  int escapeWaitMilliseconds = 30;
};

TerminalOptions ChooseTerminalOptions(std::string_view codeset, std::string_view term, bool overSsh);

// The locale's character set (after setlocale(LC_CTYPE, "")), TERM, and
// SSH_CONNECTION / SSH_TTY.
TerminalOptions TerminalOptionsFromEnvironment();

}  // namespace qel
