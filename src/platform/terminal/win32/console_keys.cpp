#include "platform/terminal/win32/console_keys.h"

#include <algorithm>

#include "core/dos_text.h"
#include "platform/console/dos_keys.h"

namespace qel::windows_console {
namespace {

// Virtual keys (winuser.h) that the mapping tells apart.
constexpr std::uint16_t kVkCancel = 0x03;  // Ctrl+Break
constexpr std::uint16_t kVkShift = 0x10;
constexpr std::uint16_t kVkControl = 0x11;
constexpr std::uint16_t kVkMenu = 0x12;
constexpr std::uint16_t kVkPause = 0x13;
constexpr std::uint16_t kVkCapital = 0x14;
constexpr std::uint16_t kVkEscape = 0x1B;
constexpr std::uint16_t kVkLeftWindows = 0x5B;
constexpr std::uint16_t kVkRightWindows = 0x5C;
constexpr std::uint16_t kVkApplications = 0x5D;
constexpr std::uint16_t kVkNumLock = 0x90;
constexpr std::uint16_t kVkScrollLock = 0x91;

constexpr std::uint8_t kScanF11 = 87;
constexpr std::uint8_t kScanF12 = 88;

bool OnlyShifts(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case kVkShift:
    case kVkControl:
    case kVkMenu:
    case kVkPause:
    case kVkCapital:
    case kVkLeftWindows:
    case kVkRightWindows:
    case kVkApplications:
    case kVkNumLock:
    case kVkScrollLock:
    case kVkCancel:
      return true;
    default:
      return false;
  }
}

bool IsFunctionKey(std::uint16_t scan) { return scan >= scan::kF1 && scan <= scan::kF10; }
bool IsCursorBlockKey(std::uint16_t scan) { return scan >= scan::kHome && scan <= scan::kDelete; }

// The BIOS codes of the cursor block with Ctrl held.
std::uint8_t CtrlCursorCode(std::uint16_t scan) {
  switch (scan) {
    case scan::kLeft: return scan::kCtrlLeft;
    case scan::kRight: return scan::kCtrlRight;
    case scan::kEnd: return 117;
    case scan::kPageDown: return 118;
    case scan::kHome: return 119;
    case scan::kPageUp: return 132;
    case scan::kUp: return 141;
    case scan::kDown: return 145;
    case scan::kInsert: return 146;
    case scan::kDelete: return 147;
    default: return static_cast<std::uint8_t>(scan);
  }
}

std::optional<DosKey> Extended(unsigned code) {
  if (code == 0 || code > 255) return std::nullopt;
  return DosKey{0, static_cast<std::uint8_t>(code)};
}

}  // namespace

std::optional<DosKey> DosKeyOfConsoleKey(const ConsoleKeyEvent& event) {
  if (!event.keyDown || OnlyShifts(event.virtualKey)) return std::nullopt;
  const bool alt = (event.controlKeys & (kLeftAlt | kRightAlt)) != 0;
  const bool ctrl = (event.controlKeys & (kLeftCtrl | kRightCtrl)) != 0;
  const bool shift = (event.controlKeys & kShift) != 0;
  // AltGr is Ctrl+Alt to the console, and types a character of the layout.
  const bool altGraph = (event.controlKeys & kRightAlt) != 0 && ctrl && event.character != 0;
  const std::uint16_t scan = event.scanCode;
  // Esc by its key: some consoles (Wine's among them) give it no character.
  if (event.virtualKey == kVkEscape && !alt) return DosKey{27, 0};

  if (IsFunctionKey(scan)) return Extended(scan + (alt ? 45u : ctrl ? 35u : shift ? 25u : 0u));
  if (scan == kScanF11 || scan == kScanF12) return Extended(scan + (alt ? 52u : ctrl ? 50u : shift ? 48u : 46u));
  // The cursor block, and the number pad while it types no digit.
  if (IsCursorBlockKey(scan) && (event.character == 0 || (event.controlKeys & kEnhancedKey) != 0)) {
    if (alt) return Extended(scan + 80u);  // the BIOS codes of Alt with the grey keys
    return Extended(ctrl ? CtrlCursorCode(scan) : scan);
  }
  if (alt && !altGraph) {
    if (scan >= 2 && scan <= 13) return Extended(scan + 118u);  // Alt+1 .. Alt+=
    return Extended(scan);  // Alt+letter: the key's scan code
  }
  if (event.character != 0) {
    const int byte = UnicodeToCp437(event.character);
    if (byte < 0) return std::nullopt;  // no such character in code page 437
    return DosKey{static_cast<std::uint8_t>(byte), 0};
  }
  return Extended(scan);
}

ConsoleRead KeysOfConsoleRead(std::span<const ConsoleKeyEvent> events, bool continuesPaste) {
  ConsoleRead read;
  int typing = 0;
  for (const ConsoleKeyEvent& event : events) {
    if (event.keyDown && event.character != 0) ++typing;
  }
  if (typing > kMostKeysTypedInOneRead || (continuesPaste && typing > 0)) {
    read.pasted = true;
    read.pastes = continuesPaste ? 0 : 1;
    return read;
  }
  for (const ConsoleKeyEvent& event : events) {
    if (std::optional<DosKey> key = DosKeyOfConsoleKey(event)) {
      read.keys.insert(read.keys.end(), std::max<std::uint16_t>(event.repeat, 1), *key);
    }
  }
  return read;
}

}  // namespace qel::windows_console
