// What the rest of the program needs of the console it is shown on: present
// the screen image, read raw keys, wait for a key, beep, give the console back.
// One implementation per kind of console (terminal/, scripted/); nothing above
// the platform layer knows which one is in use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/console/screen.h"

namespace qel {

// A key as the BIOS keyboard reports it: a character, or character 0 with a
// scan code for an extended key.
struct DosKey {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;
  bool operator==(const DosKey&) const = default;
};

// Ctrl+Break, which the BIOS reports as character 0 with scan code 0. A front
// end gives it for a user who asks to leave a wait that may be left.
inline constexpr DosKey kBreakKey{0, 0};

// What a wait for a key allows besides the key.
enum class KeyWait : std::uint8_t {
  kKeyOnly,   // only a key goes on
  kMayLeave,  // the user may leave the program instead (kBreakKey)
  kEndsRun,   // the work is done and the key ends the run: any key goes on,
              // also one typed where the screen cannot be shown
};

// What the program leaves to be read after its end (the run-time error
// report, or the last message the program showed), which a front end may
// repeat where it stays readable after the end.
struct ClosingMessage {
  std::string text;      // empty: nothing; lines separated by LF
  bool failure = false;  // the run failed: an error, not a notice of success
  bool operator==(const ClosingMessage&) const = default;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The screen image changed. urgent is set before a wait for a key and at the
  // end; otherwise a front end may drop frames (about 60 a second are enough).
  // The image stays valid, and may change, until the next Present or Close: a
  // front end may keep a reference and read it when it draws.
  virtual void Present(const ScreenImage& image, bool urgent) = 0;
  // A key if one is waiting; never blocks.
  virtual std::optional<DosKey> PollKey() = 0;
  // Blocks in the operating system until a key arrives. In a wait that may be
  // left, a front end that cannot show the screen (a terminal too small for
  // it) may offer to leave, and gives kBreakKey when the user takes the offer;
  // in the wait that ends the run, it says so there and gives the key typed.
  virtual DosKey WaitKey(KeyWait wait) = 0;
  virtual void Beep() = 0;
  // The program ends: give the console back, and leave the closing message
  // where it can still be read.
  virtual void Close(const ClosingMessage& message) = 0;
};

}  // namespace qel
