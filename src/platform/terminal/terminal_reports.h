// What the terminal sends besides keys: pasted text, which bracketed paste
// mode sets off between ESC [ 200 ~ and ESC [ 201 ~, and its answers to the
// program's questions about its modes (DECRQM: ESC [ ? mode ; state $ y).
//
// Pasted text is no typing: the menu would take a pasted "1", the question a
// pasted "y", and every other character would ring the bell. A paste counts
// as one key that nothing accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

namespace qel {

struct TerminalReports {
  bool inPaste = false;             // between the start and the end of a paste
  std::size_t pasteEndMatched = 0;  // bytes of the paste's end marker seen so far
  int pastes = 0;                   // pastes begun; the caller counts them off
  // The terminal's answers to mode requests: mode -> DECRQM state (1 set,
  // 2 reset, 0 not recognised, 3 and 4 permanently set or reset).
  std::map<int, int> modeReports;
  // The terminal answered the question about its attributes (DA1), asked
  // after the mode questions: every terminal answers it, and in order, so
  // the mode answers that are coming have come.
  bool attributesAnswered = false;
};

// The bytes at the start of s that are pasted text, the start or end of a
// paste, a mode report or the attributes report, which the decoder then takes as no key: their
// length; 0 when s starts with none of them; kNeedMore when s may be the
// unfinished start of one.
inline constexpr std::size_t kNeedMore = static_cast<std::size_t>(-1);
std::size_t TakeTerminalReport(TerminalReports& state, std::string_view s);

}  // namespace qel
