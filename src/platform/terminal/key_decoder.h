// Terminal input bytes to DOS keys, as a pure function over a small state.
//
// Terminals send extended keys as escape sequences in several dialects (xterm
// CSI and SS3 with modifiers, rxvt, the Linux console, tmux and the
// application-cursor forms), printable characters as UTF-8 (or Latin-1), and
// Ctrl+letters as their control codes. Alt with a key comes as Esc and the
// key's byte at once; it is the DOS Alt key with its scan code (Alt+1 is 0,
// 120), never Esc and then the key. A key's bytes may be split across reads,
// so an unfinished sequence waits in the state; an Esc that nothing follows is
// only known to be the Esc key once a short time has passed, which the caller
// decides and reports through FinishPendingKey. Unknown sequences are consumed
// whole and ignored: they must never be typed into a field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console/front_end.h"
#include "platform/terminal/charset.h"
#include "platform/terminal/terminal_reports.h"

namespace qel {

struct KeyDecoderState {
  // How characters of the upper half arrive: UTF-8, Latin-1 bytes, or not at
  // all (bytes of 128 and above are ignored, their meaning unknown).
  Charset charset = Charset::kUtf8;
  // The byte the Backspace key sends, the terminal's erase character: DEL
  // (127) on most terminals, BS (8) on some. The other one is Ctrl+Backspace,
  // which DOS gives as code 127.
  char eraseByte = '\x7f';
  std::string pending;  // the start of a key whose remaining bytes have not arrived
  bool droppingSequence = false;  // inside a sequence too long to be a key
  // Pastes begun and the terminal's answers about its modes.
  TerminalReports reports;
};

// Forgets an unfinished key; the settings stay.
void ClearPendingKey(KeyDecoderState& state);

// The keys the bytes complete; an unfinished key stays in state.pending.
std::vector<DosKey> DecodeTerminalBytes(KeyDecoderState& state, std::string_view bytes);

// Nothing followed in time: a lone Esc is the Esc key, a lone ESC [ or ESC O
// Alt+[ or Alt+O; the start of any other sequence or character is dropped.
std::vector<DosKey> FinishPendingKey(KeyDecoderState& state);

inline bool HasPendingKey(const KeyDecoderState& state) { return !state.pending.empty(); }

}  // namespace qel
