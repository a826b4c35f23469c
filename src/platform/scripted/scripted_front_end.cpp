/*
 * Plays queued keys to the program and records its screens and waits. Present keeps a pointer to
 * the image besides the copy, so a wait records the image as it stands then; that image must
 * outlive the waits.
 */
#include "platform/scripted/scripted_front_end.h"

namespace qel {

void ScriptedFrontEnd::Type(std::string_view typed) {
  for (char c : typed) keys_.push_back(DosKey{static_cast<std::uint8_t>(c), 0});
}

void ScriptedFrontEnd::Present(const ScreenImage& image, bool /*urgent*/) {
  ++frames;
  presented_ = &image;
  lastFrame = image;
}

void ScriptedFrontEnd::DropLeaveRequests() {
  while (!keys_.empty() && keys_.front() == kBreakKey) keys_.pop_front();
}

std::optional<DosKey> ScriptedFrontEnd::PollKey() {
  DropLeaveRequests();
  if (keys_.empty()) return std::nullopt;
  DosKey key = keys_.front();
  keys_.pop_front();
  return key;
}

DosKey ScriptedFrontEnd::WaitKey(KeyWait wait) {
  if (presented_ != nullptr) screensAtWait.push_back(*presented_);
  waits.push_back(wait);
  if (wait == KeyWait::kMayLeave && !keys_.empty() && keys_.front() == kBreakKey) {
    keys_.pop_front();
    return kBreakKey;
  }
  DropLeaveRequests();
  if (keys_.empty()) throw KeysRanOut();
  // A key is at the front here, and no leave request, so PollKey has a value to give.
  return *PollKey();
}

void ScriptedFrontEnd::Close(const ClosingMessage& message) {
  closed = true;
  closing = message;
}

}  // namespace qel
