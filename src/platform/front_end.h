// What the rest of the program needs of the console it is shown on: present
// the screen image, read raw keys, wait for a key, beep, give the console back.
// One implementation per kind of console (terminal/, scripted/); nothing above
// the platform layer knows which one is in use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/screen.h"

namespace qel {

// A key as the BIOS keyboard reports it: a character, or character 0 with a
// scan code for an extended key.
struct DosKey {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;
  bool operator==(const DosKey&) const = default;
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
  // Blocks in the operating system until a key arrives.
  virtual DosKey WaitKey() = 0;
  virtual void Beep() = 0;
  // The program ends: give the console back. errorReport, when not empty, is
  // the run-time error report, which a front end may repeat where it stays
  // readable after the end; a second line, where there is one, says what
  // happened and what to do.
  virtual void Close(const std::string& errorReport) = 0;
};

}  // namespace qel
