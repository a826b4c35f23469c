// Terminal input bytes to DOS keys, as a pure function over a small state.
//
// Terminals send extended keys as escape sequences in several dialects (xterm
// CSI and SS3 with modifiers, rxvt, the Linux console, tmux and the
// application-cursor forms), printable characters as UTF-8, and Ctrl+letters as
// their control codes. A key's bytes may be split across reads, so an
// unfinished sequence waits in the state; an Esc that nothing follows is only
// known to be the Esc key once a short time has passed, which the caller
// decides and reports through FinishPendingKey. Unknown sequences are consumed
// whole and ignored: they must never be typed into a field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/front_end.h"

namespace qel {

struct KeyDecoderState {
  // Characters arrive as UTF-8; otherwise bytes of 128 and above are ignored
  // (their meaning depends on a character set the program cannot know).
  bool utf8 = true;
  std::string pending;  // the start of a key whose remaining bytes have not arrived
  bool droppingSequence = false;  // inside a sequence too long to be a key
};

// The keys the bytes complete; an unfinished key stays in state.pending.
std::vector<DosKey> DecodeTerminalBytes(KeyDecoderState& state, std::string_view bytes);

// Nothing followed in time: a lone Esc is the Esc key; the start of any other
// sequence or character is dropped.
std::vector<DosKey> FinishPendingKey(KeyDecoderState& state);

inline bool HasPendingKey(const KeyDecoderState& state) { return !state.pending.empty(); }

}  // namespace qel
