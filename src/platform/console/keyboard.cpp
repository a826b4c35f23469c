#include "platform/console/keyboard.h"

#include "platform/console/console.h"
#include "platform/console/console_state.h"
#include "platform/console/dos_colours.h"
#include "platform/console/keyboard_state.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

constexpr std::uint8_t kScanF1 = 59;  // F1..F10 are scan codes 59..68

std::string KeyText(const DosKey& key) {
  if (key.character != 0) return std::string(1, static_cast<char>(key.character));
  // A function key with an assigned string delivers the string, one character a read.
  if (key.scanCode >= kScanF1 && key.scanCode < kScanF1 + 10) {
    KeyboardState& keyboard = CurrentKeyboard();
    const std::string& text = keyboard.functionKeys[key.scanCode - kScanF1];
    if (!text.empty()) {
      keyboard.pending = text.substr(1);
      return text.substr(0, 1);
    }
  }
  return std::string{'\0', static_cast<char>(key.scanCode)};
}

// The run ends as the program's own way out ends it (EndProgram): the screen
// cleared to light grey on black, exit status 0. Nothing was changed yet
// where a wait may be left; the run closes every file as it ends.
[[noreturn]] void LeaveFromTheWait() {
  SetColour(kLightGrey, kBlack);
  ClearScreen();
  throw ProgramEnd{0};
}

std::string TakePending() {
  std::string& pending = CurrentKeyboard().pending;
  std::string key = pending.substr(0, 1);
  pending.erase(0, 1);
  return key;
}

}  // namespace

std::string ReadKey() {
  if (!CurrentKeyboard().pending.empty()) return TakePending();
  PresentScreen(true);
  std::optional<DosKey> key = CurrentConsole().frontEnd->PollKey();
  return key ? KeyText(*key) : std::string();
}

std::string WaitKey() {
  if (!CurrentKeyboard().pending.empty()) return TakePending();
  PresentScreen(true);
  const KeyboardState& keyboard = CurrentKeyboard();
  const KeyWait wait = keyboard.mayLeave  ? KeyWait::kMayLeave
                       : keyboard.endsRun ? KeyWait::kEndsRun
                                          : KeyWait::kKeyOnly;
  const DosKey key = CurrentConsole().frontEnd->WaitKey(wait);
  if (key == kBreakKey && wait == KeyWait::kMayLeave) LeaveFromTheWait();
  return KeyText(key);
}

void AssignFunctionKey(int number, std::string_view text) {
  if (number < 1 || number > 10 || text.size() > 15) RaiseError(kIllegalFunctionCall, ErrorSite::kFunctionKey, "KEY");
  CurrentKeyboard().functionKeys[number - 1] = std::string(text);
}

void Beep() { CurrentConsole().frontEnd->Beep(); }

}  // namespace qel
