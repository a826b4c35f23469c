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
// The console is given back as found at every end: the original screen
// buffer (with what it showed) made active again, and the input mode, the
// output mode, the cursor and the code pages as they were.
#pragma once

#include <memory>

#include "platform/console/front_end.h"

namespace qel {

// Throws std::runtime_error, with a text for the user, when the program has
// no console (its input or output redirected); nothing is changed then.
std::unique_ptr<FrontEnd> OpenWindowsConsoleFrontEnd();

}  // namespace qel
