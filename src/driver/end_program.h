// The one way the program ends normally.
#pragma once

namespace qel {

// Clears the screen to light grey on black and ends the program. The failed
// upgrade ends with exit status 1, so that whatever started the installer can
// tell; every other end is 0.
[[noreturn]] void EndProgram(int exitStatus = 0);

}  // namespace qel
