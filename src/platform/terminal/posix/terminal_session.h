// The terminal taken for the run: raw mode, the alternate screen, a hidden
// cursor, and the signal handlers that give all of it back on every way out.
//
// Signals that end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and
// the crash signals) give the terminal back and then end the program with the
// signal's default action, so that the shell sees the usual cause of death.
// SIGTSTP gives the terminal back before the program stops, SIGCONT takes it
// again where it was given back and has the screen drawn anew. The handlers only write prepared bytes and call tcsetattr, both
// async-signal-safe; everything else (the redraw after a resize or a resume)
// is reported through a self-pipe that the front end waits on.
#pragma once

#include <array>
#include <map>
#include <string_view>

namespace qel {

// The modes the run changes where the terminal tells how it has them: no
// alternate scroll (terminals in that mode turn the mouse wheel into arrow
// keys on the alternate screen, and every turn would beep at the menu); Alt
// (Meta) with a key sent as Esc and the key, which the key decoder reads as
// the DOS Alt key, where xterm would otherwise send the key's character with
// its eighth bit set (Alt+1 as a typed plus-minus sign); and bracketed paste,
// so that pasted text is known as such and not taken as typing.
struct RunMode {
  int mode;
  bool on;  // as the run wants it
};
inline constexpr std::array<RunMode, 3> kRunModes = {{{1007, false}, {1036, true}, {2004, true}}};

struct TerminalEvents {
  bool resized = false;  // SIGWINCH
  bool resumed = false;  // taken again after a stop: the screen must be drawn anew
};

class TerminalSession {
 public:
  // Takes the terminal on ttyFd (which stays the caller's); only one session
  // may exist at a time. clearOnGiveBack clears the main screen at the end,
  // for terminals without an alternate screen (the Linux console).
  // Throws std::runtime_error, naming the application, when ttyFd is no
  // terminal.
  TerminalSession(int ttyFd, bool clearOnGiveBack, std::string_view applicationName);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Modes, cursor, colours and main screen restored, the signal handlers
  // removed; later calls do nothing.
  void GiveBack();

  // How the terminal said it has the run's modes (DECRQM answers, mode ->
  // state): each mode first known here is changed for the run now and set
  // back to its answer at the end. Until then a mode is not touched.
  void SetModeAnswers(const std::map<int, int>& answers);

  // The read end of the self-pipe, readable when events are waiting.
  int eventFd() const { return eventRead_; }
  // False while the program is stopped or runs in the background after a stop:
  // nothing may be written to the terminal then.
  bool taken() const;
  TerminalEvents TakeEvents();
  // The terminal's erase character as it was before the session: the byte
  // its Backspace key sends.
  char eraseCharacter() const;

 private:
  int eventRead_ = -1;
  bool givenBack_ = false;
  // By kRunModes: the state each mode is set back to (1 set, 2 reset), 0 while unknown.
  std::array<int, kRunModes.size()> restoreTo_{};
};

}  // namespace qel
