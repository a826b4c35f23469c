// The front end on a real terminal: the screen image shown cell for cell in
// the middle of the terminal's alternate screen, the rest of it black, keys
// read in raw mode and decoded into DOS keys, the bell as the beep.
//
// Frames that come faster than about 60 a second are held back (unless
// urgent) and shown when their time comes, 16 ms after the frame before, by
// a thread of the front end's own, also while the program works and presents
// nothing more; a held frame is a copy of the image as presented, so that
// what the thread writes is always a whole frame. The same thread draws the
// screen anew at once after a resize or a stop and continue while the
// program works. Waits block in poll() on the terminal and on the session's
// signal events, never spinning.
//
// A terminal smaller than the 80 x 25 screen is first asked to grow (xterm's
// window operation, which xterm honours where its window operations are
// allowed; most others ignore it). While it is still too small it shows a
// notice instead of the screen, fitted to its width: a wait for a key holds
// until it is enlarged, and keys typed at the notice are dropped, since they
// would answer a screen the user cannot see; in a wait that may be left, Esc,
// q and Ctrl+C at the notice leave (kBreakKey); in the wait that ends the
// run, after the work, any key at the notice is the key. Work between waits
// goes on unseen, and the notice says so.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console/front_end.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_writer.h"
#include "platform/terminal/size_notice.h"
#include "platform/terminal/terminal_options.h"
#include "platform/terminal/posix/terminal_session.h"

namespace qel {

// The front end on the controlling terminal (/dev/tty). Throws
// std::runtime_error, with a text for the user, when the program has no
// terminal or one that cannot show the screens; nothing has been written to
// the terminal then.
std::unique_ptr<FrontEnd> OpenTerminalFrontEnd(const TerminalOptions& options);

class TerminalFrontEnd final : public FrontEnd {
 public:
  // Takes the terminal open on ttyFd and closes ttyFd at the end.
  TerminalFrontEnd(int ttyFd, const TerminalOptions& options);
  ~TerminalFrontEnd() override;
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  void Present(const ScreenImage& image, bool urgent) override;
  std::optional<DosKey> PollKey() override;
  DosKey WaitKey(KeyWait wait) override;
  void Beep() override;
  // The closing message goes to the main screen after the terminal is given
  // back: a failure to standard error, anything else to standard output.
  void Close(const ClosingMessage& message) override;

 private:
  using Clock = std::chrono::steady_clock;

  // Waits a short while for the terminal's answers about the modes the run
  // changes, then changes those it knows.
  void AwaitModeAnswers();
  bool ModesAnswered() const;
  // At the end: reads what comes until the attributes answer is in, for what
  // is left of a short while after the questions.
  void AwaitLateAttributesAnswer();
  void AskToGrow();
  void HandleEvents();
  void QuerySize();
  bool LargeEnough() const;
  // Brings the terminal up to date: the screen, or, while the terminal is too
  // small, the notice of the given kind (none: the terminal is left as it is).
  // Returns whether the screen is shown.
  bool Refresh(std::optional<NoticeKind> notice);
  void ShowNotice(NoticeKind kind);
  void DrawFrame();
  // The thread that writes held frames when they are due.
  void ShowDueFrames();
  void StopShowingDueFrames();
  void WakeFrameThread();
  // Takes what the decoder has learnt besides keys: a paste rings the bell
  // (once: it is one refused key), mode answers go to the session.
  void TakeReports();
  // Reads the keys typed at the notice (an Esc once its wait is over).
  std::deque<DosKey> KeysTypedAtNotice();
  // Reads the keys typed at the notice: true when one asks to leave.
  bool LeaveAskedAtNotice();
  static NoticeKind NoticeFor(KeyWait wait);
  // Blocks in poll() until the terminal has input, a signal event arrives or
  // the timeout (-1: none) runs out.
  void WaitForInput(int timeoutMilliseconds);
  // Reads what the terminal has into keys; nullptr drops it.
  void ReadInput(std::deque<DosKey>* keys);
  void FinishEscapeIfDue(std::deque<DosKey>& keys);
  // The time left for an Esc to be followed, in milliseconds; -1 when none waits.
  int EscapeTimeout() const;
  void Write(const std::string& bytes);

  int fd_;
  TerminalOptions options_;
  WriterStyle style_;
  std::unique_ptr<TerminalSession> session_;
  TerminalView view_;
  ScreenImage held_{};        // the image last presented: shown, or to be shown
  bool haveImage_ = false;
  bool dirty_ = false;        // held_ is not yet shown
  bool noticeUp_ = false;     // the notice stands where the screen belongs
  std::string noticeText_;    // its text as shown; empty when the terminal must be told again
  bool waitedForKey_ = false; // the program has waited for a key: its start is over
  bool closed_ = false;
  int width_ = 0;
  int height_ = 0;
  Clock::time_point lastFrame_{};
  Clock::time_point lastByte_{};
  Clock::time_point questionsAsked_{};  // when the modes and the attributes were asked
  KeyDecoderState decoder_;
  std::deque<DosKey> keys_;
  std::size_t modeAnswersKnown_ = 0;
  bool leaving_ = false;  // a leave key was taken: nothing is drawn any more

  // Shared with the frame thread; everything above that it uses is used under it too.
  std::recursive_mutex mutex_;
  bool frameHeld_ = false;     // held_ waits to be shown when its time comes
  bool inWait_ = false;        // the program waits for a key and handles events itself
  bool stopping_ = false;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::thread frameThread_;
};

}  // namespace qel
