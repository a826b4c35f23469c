// Windows console key events as DOS keys: a pure function of the event, so
// that it is tested on any host. The console reports a key with its virtual
// key, its keyboard scan code (the same codes the PC BIOS reports: q is 16,
// F1 is 59) and its character, with the state of Shift, Ctrl and Alt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/console/front_end.h"

namespace qel::windows_console {

// The console's control-key state bits (KEY_EVENT_RECORD.dwControlKeyState).
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kEnhancedKey = 0x0100;

struct ConsoleKeyEvent {
  bool keyDown = true;
  std::uint16_t virtualKey = 0;
  std::uint16_t scanCode = 0;
  char16_t character = 0;  // UTF-16 unit; 0 when the key types none
  std::uint32_t controlKeys = 0;
  std::uint16_t repeat = 1;  // the console's repeat count of a held key
};

// The DOS key of a key press; nothing for a release, a key that only shifts
// (Shift, Ctrl, Alt, the locks, the Windows keys) or one DOS has no code for.
std::optional<DosKey> DosKeyOfConsoleKey(const ConsoleKeyEvent& event);

// A paste comes as key records too, one press and release for each
// character, and the console marks them in no way of its own in the input
// mode the installer reads it in. What tells them from typing is how many
// come at once: a typist's keys are read one or two at a time, while a
// paste puts a burst of characters in the console's queue in one go. A read
// with more than this many presses that type characters is a paste.
inline constexpr int kMostKeysTypedInOneRead = 2;

struct ConsoleRead {
  std::vector<DosKey> keys;  // the keys typed, in order
  int pastes = 0;            // pastes begun in this read: one refused key each
  bool pasted = false;       // the read was (part of) a paste
};

// The keys of the records read in one go. continuesPaste: the read before
// was a paste and this one follows it at once (a long paste reaches the
// console in pieces), so it is the same paste.
ConsoleRead KeysOfConsoleRead(std::span<const ConsoleKeyEvent> events, bool continuesPaste);

}  // namespace qel::windows_console
