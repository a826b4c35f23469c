// Leaving the program from a wait for a key.
//
// Where the program waits for the user's choice and has changed nothing yet
// (the menu, a question), the user may leave it from outside its screen: a
// terminal too small to show the screen offers Esc, q or Ctrl+C instead. Such
// a wait then ends the run as the program's own way out does (EndProgram,
// exit status 0).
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

}  // namespace qel
