// Leaving the program from a wait for a key.
//
// Where the program waits for the user's choice and has changed nothing yet
// (the menu, a question), the user may leave it from outside its screen: a
// terminal too small to show the screen offers Esc, q or Ctrl+C instead. Such
// a wait then ends the run as the program's own way out does (EndProgram,
// exit status 0). The wait after the work, for the key that ends the run, is
// as easy to end from there.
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

// While one exists, a wait for a key is the run's last: the work is done and
// the key only ends the run, so a front end that cannot show the screen takes
// any key there instead of asking for a larger window first.
class KeyEndsTheRun {
 public:
  KeyEndsTheRun();
  ~KeyEndsTheRun();
  KeyEndsTheRun(const KeyEndsTheRun&) = delete;
  KeyEndsTheRun& operator=(const KeyEndsTheRun&) = delete;

 private:
  bool before_;
};

}  // namespace qel
