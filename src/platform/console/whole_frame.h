// A drawing that takes several console calls (a framed window with its
// shadow, a line of a box) is presented as one frame when it is done, never
// halfway: a front end that shows a frame later, when its time comes, must
// not find half a box.
#pragma once

namespace qel {

// While one exists, changes to the screen are not presented; the last one to
// go presents the screen. Scopes nest.
class WholeFrame {
 public:
  WholeFrame();
  ~WholeFrame();
  WholeFrame(const WholeFrame&) = delete;
  WholeFrame& operator=(const WholeFrame&) = delete;
};

// A whole frame is being drawn: what the screen holds now is not one.
bool DrawingUnderway();

}  // namespace qel
