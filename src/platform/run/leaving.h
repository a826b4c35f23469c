// Leaving the program from a wait for a key.
//
// Where the program waits for the user's choice and has changed nothing yet
// (the menu, a question), the user may leave it from outside its screen: a
// terminal too small to show the screen offers Esc, q or Ctrl+C instead. Such
// a wait then ends the run as the program's own way out does: the screen
// cleared in light grey on black, every file closed, exit status 0.
#pragma once

namespace qel {

// While one exists, every wait for a key may be left. Scopes nest.
class LeavingAllowed {
 public:
  LeavingAllowed();
  ~LeavingAllowed();
  LeavingAllowed(const LeavingAllowed&) = delete;
  LeavingAllowed& operator=(const LeavingAllowed&) = delete;

 private:
  bool before_;
};

bool LeavingIsAllowed();

// The end of a run that the user left: colours 7 on 0, the screen cleared,
// exit status 0.
[[noreturn]] void LeaveProgram();

}  // namespace qel
