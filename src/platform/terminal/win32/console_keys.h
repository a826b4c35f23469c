// Windows console key events as DOS keys: a pure function of the event, so
// that it is tested on any host. The console reports a key with its virtual
// key, its keyboard scan code (the same codes the PC BIOS reports: q is 16,
// F1 is 59) and its character, with the state of Shift, Ctrl and Alt.
#pragma once

#include <cstdint>
#include <optional>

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
};

// The DOS key of a key press; nothing for a release, a key that only shifts
// (Shift, Ctrl, Alt, the locks, the Windows keys) or one DOS has no code for.
std::optional<DosKey> DosKeyOfConsoleKey(const ConsoleKeyEvent& event);

}  // namespace qel::windows_console
