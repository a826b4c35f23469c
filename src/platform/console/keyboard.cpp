#include "platform/console/keyboard.h"

#include "platform/console/console.h"
#include "platform/run/leaving.h"
#include "platform/run/machine.h"
#include "platform/run/program_run.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

constexpr std::uint8_t kScanF1 = 59;  // F1..F10 are scan codes 59..68

std::string KeyText(const DosKey& key) {
  if (key.character != 0) return std::string(1, static_cast<char>(key.character));
  // A function key with an assigned string delivers the string, one character a read.
  if (key.scanCode >= kScanF1 && key.scanCode < kScanF1 + 10) {
    KeyboardState& keyboard = CurrentMachine().keyboard;
    const std::string& text = keyboard.functionKeys[key.scanCode - kScanF1];
    if (!text.empty()) {
      keyboard.pending = text.substr(1);
      return text.substr(0, 1);
    }
  }
  return std::string{'\0', static_cast<char>(key.scanCode)};
}

std::string TakePending() {
  std::string& pending = CurrentMachine().keyboard.pending;
  std::string key = pending.substr(0, 1);
  pending.erase(0, 1);
  return key;
}

}  // namespace

std::string ReadKey() {
  Machine& machine = CurrentMachine();
  if (!machine.keyboard.pending.empty()) return TakePending();
  PresentScreen(true);
  std::optional<DosKey> key = machine.frontEnd->PollKey();
  return key ? KeyText(*key) : std::string();
}

std::string WaitKey() {
  Machine& machine = CurrentMachine();
  if (!machine.keyboard.pending.empty()) return TakePending();
  PresentScreen(true);
  const KeyWait wait = LeavingIsAllowed() ? KeyWait::kMayLeave : KeyWait::kKeyOnly;
  const DosKey key = machine.frontEnd->WaitKey(wait);
  if (key == kBreakKey && wait == KeyWait::kMayLeave) EndProgram(0);
  return KeyText(key);
}

void AssignFunctionKey(int number, std::string_view text) {
  if (number < 1 || number > 10 || text.size() > 15) RaiseError(kIllegalFunctionCall, ErrorSite::kFunctionKey, "KEY");
  CurrentMachine().keyboard.functionKeys[number - 1] = std::string(text);
}

void Beep() { CurrentMachine().frontEnd->Beep(); }

}  // namespace qel
