// What the terminal sends besides keys: pasted text, which bracketed paste
// mode sets off between ESC [ 200 ~ and ESC [ 201 ~, and its answers to the
// program's questions about its modes (DECRQM: ESC [ ? mode ; state $ y).
//
// Pasted text is no typing: the menu would take a pasted "1", the question a
// pasted "y", and every other character would ring the bell. A paste counts
// as one key that nothing accepts.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/terminal/key_decoder.h"

namespace qel {

// What is known of a mode the program changes, from the terminal's answer.
enum class ModeState : std::uint8_t {
  kUnknown,  // not asked, not answered, or a mode the terminal does not know
  kSet,
  kReset,
};

// The bytes at the start of s that are pasted text, the start or end of a
// paste, or a mode report, which the decoder then takes as no key: their
// length; 0 when s starts with none of them; kNeedMore when s may be the
// unfinished start of one.
inline constexpr std::size_t kNeedMore = static_cast<std::size_t>(-1);
std::size_t TakeTerminalReport(KeyDecoderState& state, std::string_view s);

}  // namespace qel
