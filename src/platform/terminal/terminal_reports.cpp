#include "platform/terminal/terminal_reports.h"

#include <string>

namespace qel {
namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::size_t kLongestReport = 24;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ESC [ ? digits ; digits $ y, a mode's state (DECRQM); or
// ESC [ ? digits ; ... c, the terminal's attributes (DA1).
std::size_t TakeModeOrAttributesReport(TerminalReports& state, std::string_view s) {
  if (!s.starts_with("\x1b[?")) return 0;
  std::size_t at = 3;
  int numbers[2] = {0, 0};
  int semicolons = 0;
  bool digits = false;
  for (; at < s.size(); ++at) {
    const char c = s[at];
    if (IsDigit(c)) {
      digits = true;
      int& number = numbers[semicolons == 0 ? 0 : 1];
      if (semicolons <= 1 && number < 100000) number = number * 10 + (c - '0');
    } else if (c == ';') {
      ++semicolons;
    } else {
      break;
    }
  }
  // A sequence too long to be a report is the key decoder's to drop.
  if (at > kLongestReport) return 0;
  if (at >= s.size()) return kNeedMore;
  if (s[at] == 'c' && digits) {
    state.attributesAnswered = true;
    return at + 1;
  }
  if (s[at] != '$' || semicolons != 1) return 0;  // some other sequence: the key decoder's
  if (at + 1 >= s.size()) return kNeedMore;
  if (s[at + 1] != 'y') return 0;
  state.modeReports[numbers[0]] = numbers[1];
  return at + 2;
}

}  // namespace

std::size_t TakeTerminalReport(TerminalReports& state, std::string_view s) {
  if (state.inPaste) {
    // Everything pasted goes; how much of the end marker has come is kept,
    // so that a marker cut between two reads is still found.
    for (std::size_t at = 0; at < s.size(); ++at) {
      if (s[at] == kPasteEnd[state.pasteEndMatched]) {
        if (++state.pasteEndMatched == kPasteEnd.size()) {
          state.inPaste = false;
          state.pasteEndMatched = 0;
          return at + 1;
        }
      } else {
        state.pasteEndMatched = s[at] == kPasteEnd[0] ? 1 : 0;
      }
    }
    return s.size();
  }
  if (s.starts_with(kPasteStart)) {
    state.inPaste = true;
    ++state.pastes;
    return kPasteStart.size();
  }
  if (s.size() < kPasteStart.size() && kPasteStart.starts_with(s)) return kNeedMore;
  return TakeModeOrAttributesReport(state, s);
}

}  // namespace qel
