// One state that a subsystem keeps for the whole run (the console's screen,
// the open files ...), current for the subsystem's code while a scope holds
// it. A run makes a fresh one of each; a test makes just the ones it needs.
// The program has one thread of such state.
#pragma once

#include <cassert>
#include <memory>

namespace qel {

template <typename State>
class RunState {
 public:
  // Installs a fresh State for the scope's lifetime and puts the previous
  // one back when it goes; the state itself goes after that, so that what
  // its destructor does (closing files ...) finds the one before it current.
  class Scope {
   public:
    Scope() : state_(std::make_unique<State>()), previous_(current_) { current_ = state_.get(); }
    ~Scope() { current_ = previous_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    State& state() { return *state_; }

   private:
    std::unique_ptr<State> state_;
    State* previous_;
  };

  static State& Current() {
    assert(current_ != nullptr && "no state: run inside RunProgram, a MachineScope or the state's own scope");
    return *current_;
  }

 private:
  static inline State* current_ = nullptr;
};

}  // namespace qel
