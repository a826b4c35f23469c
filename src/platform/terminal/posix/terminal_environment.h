// The terminal's options as the host tells them: its terminfo entry, the
// locale and the environment.
#pragma once

#include <string_view>

#include "platform/terminal/terminal_options.h"

namespace qel {

// ChooseTerminalBasics, and whether that terminal can place its cursor.
TerminalOptions ChooseTerminalOptions(Charset charset, std::string_view term, bool overSsh);

// Whether the terminal named by TERM can place its cursor, as its terminfo
// entry tells. An empty TERM, a name that terminfo does not know and a generic
// entry say nothing against it: every terminal in use today can.
bool TerminalCanAddressCursor(std::string_view term);

// The locale (and the terminfo entry's word on UTF-8 mode), TERM, COLORTERM,
// STY, TMUX and SSH_CONNECTION / SSH_TTY; the application name is left to the
// caller.
TerminalOptions TerminalOptionsFromEnvironment();

// The width of the window on fd, or 0 when fd is no terminal.
int WindowWidth(int fd);

}  // namespace qel
