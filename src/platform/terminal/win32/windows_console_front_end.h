// The front end on a Windows console: the screen image written cell for cell
// into a screen buffer of its own (WriteConsoleOutputW), in the middle of the
// console's window and the rest of it black, keys read as console input
// records (ReadConsoleInputW) and turned into DOS keys from their scan codes.
//
// The console's colours are the DOS colours in the same bits; the bit that
// DOS uses for blinking is a bright background to the console, so the front
// end blinks by itself: a blinking cell shows its character and hides it
// (foreground = background) in turn while a wait for a key has none.
//
// A window smaller than the 80 x 25 screen shows the size notice
// (platform/console/size_notice.h) instead, as a terminal does: a wait for a
// key holds until the window is enlarged, keys typed at the notice are
// dropped, and in a wait that may be left Esc, q and Ctrl+C at the notice
// leave (kBreakKey); in the wait that ends the run any key there is the key.
// The screen is drawn again once the window is large enough.
//
// The console is given back as found at every end: the original screen
// buffer (with what it showed) made active again, and the input mode, the
// output mode, the cursor and the code pages as they were; the closing
// message follows there, broken at blanks to the window's width.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/console/front_end.h"

namespace qel {

// Throws std::runtime_error, with a text for the user, when the program has
// no console (its input or output redirected); nothing is changed then. The
// application's name is the size notice's.
std::unique_ptr<FrontEnd> OpenWindowsConsoleFrontEnd(std::string_view applicationName);

// Closing lines (LF-separated) as they go to the console on output, broken
// at blanks to its window (platform/terminal/closing_lines.h) so that the
// console never breaks a word; as they are where output is no console.
std::string ClosingLinesForConsole(std::string_view text, HANDLE output);

}  // namespace qel
