// What the program must know of the terminal it runs on, and the choices
// made from what the locale and the environment tell (read on the host that
// has them: posix/terminal_environment.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/charset.h"
#include "platform/terminal/colours.h"

namespace qel {

struct TerminalOptions {
  // The program as its messages name it: "The <name> needs a terminal ...".
  std::string applicationName = "program";
  Charset charset = Charset::kUtf8;
  ColourDialect colours = ColourDialect::kXterm;
  // How long an Esc waits for the rest of a sequence before it is the Esc key.
  // Over a network the bytes of one key can arrive apart, so it waits longer.
  int escapeWaitMilliseconds = 30;
  // TERM, and whether that terminal can place its cursor: the screens cannot
  // be shown on one that cannot (TERM=dumb).
  std::string term;
  bool cursorAddressable = true;
  // The terminal keeps no alternate screen (GNU screen, which ignores the
  // request unless told otherwise, or an entry without smcup): what the run
  // showed stays on its one screen, so the end clears it.
  bool noAlternateScreen = false;
};

// The character set from the locale. codeset is nl_langinfo(CODESET) after
// setlocale(LC_CTYPE, ""); when that locale is not installed (installed =
// false) the codeset is the C locale's, and the locale's name decides (the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty: "en_US.UTF-8").
Charset ChooseCharset(std::string_view codeset, bool installed, std::string_view localeName);

// The character set the terminal itself shows and sends: UTF-8 where its
// terminfo entry says that it is in UTF-8 mode whatever the locale (U8#1, as
// the Linux console's and tmux's entries do: the Linux console in that mode
// ignores the VT100 line-drawing set and would show a frame as letters),
// otherwise the locale's. terminfoUtf8: the entry's U8, -1 where it has none.
Charset ChooseTerminalCharset(Charset localeCharset, int terminfoUtf8);

// The colours and the wait for a key's sequence that TERM and an SSH
// connection ask for.
TerminalOptions ChooseTerminalBasics(Charset charset, std::string_view term, bool overSsh);

// How the DOS colours are sent: their own RGB values where COLORTERM says
// "truecolor" or "24bit" or the terminfo entry has the RGB or Tc flag, the
// 256-colour table where the entry has 256 colours, the 16 numbered ones
// otherwise (the 8 of the Linux console there).
ColourDialect ChooseColourDialect(std::string_view term, std::string_view colourTerm, int terminfoColours,
                                  bool terminfoDirectColour);

// Whether the terminal keeps no alternate screen: GNU screen (inside it STY
// is set and TERM names "screen", while tmux sets TMUX), or an entry
// without smcup.
bool LacksAlternateScreen(std::string_view term, bool insideScreen, bool insideTmux, bool terminfoAlternateScreen);

}  // namespace qel
