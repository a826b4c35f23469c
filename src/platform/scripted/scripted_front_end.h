// A front end for tests: keys come from a list, the test reads the screen image
// through the console, beeps and frames are counted. A wait for a key after the
// list has run out fails the test (KeysRanOut) instead of hanging it.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/front_end.h"

namespace qel {

struct KeysRanOut : std::logic_error {
  KeysRanOut() : std::logic_error("the program waited for a key after the scripted keys ran out") {}
};

class ScriptedFrontEnd : public FrontEnd {
 public:
  ScriptedFrontEnd() = default;
  explicit ScriptedFrontEnd(std::string_view typed) { Type(typed); }

  // Each byte one key (a character key).
  void Type(std::string_view typed);
  void Press(DosKey key) { keys_.push_back(key); }
  void PressExtended(std::uint8_t scanCode) { keys_.push_back(DosKey{0, scanCode}); }
  // The user asks to leave, as at a terminal's size notice: a wait that may
  // be left gives kBreakKey; any other wait, and a read without waiting, drop
  // the request and go on with the next key.
  void AskToLeave() { keys_.push_back(kBreakKey); }
  std::size_t KeysLeft() const { return keys_.size(); }

  void Present(const ScreenImage& image, bool urgent) override;
  std::optional<DosKey> PollKey() override;
  DosKey WaitKey(KeyWait wait) override;
  void Beep() override { ++beeps; }
  void Close(const ClosingMessage& message) override;

  // The screen as the user saw it at each wait for a key, in order, and what
  // each wait allowed; a test reads what a box looked like while the program
  // waited on it.
  std::vector<ScreenImage> screensAtWait;
  std::vector<KeyWait> waits;
  // The last screen presented, the one the user sees when the run ends.
  ScreenImage lastFrame{};
  int beeps = 0;
  int frames = 0;
  bool closed = false;
  ClosingMessage closing;

 private:
  void DropLeaveRequests();
  std::deque<DosKey> keys_;
  const ScreenImage* presented_ = nullptr;
};

}  // namespace qel
