// The front end on a real terminal: the screen image shown cell for cell at
// the top left of the terminal's alternate screen, keys read in raw mode and
// decoded into DOS keys, the bell as the beep.
//
// Frames that come faster than about 60 a second are held back (unless
// urgent) and shown by the next present or before the next key is read. Waits
// block in poll() on the terminal and on the session's signal events, never
// spinning. While the terminal is smaller than the 80 x 25 screen it shows a
// notice instead, and presents and waits for keys hold until it is enlarged:
// the program must not go on with screens the user cannot see. Keys typed at
// the notice are dropped for the same reason.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "platform/front_end.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_writer.h"
#include "platform/terminal/terminal_options.h"
#include "platform/terminal/terminal_session.h"

namespace qel {

// The front end on the controlling terminal (/dev/tty), with the options of
// the environment. Throws std::runtime_error, with a text for the user, when
// the program has no terminal.
std::unique_ptr<FrontEnd> OpenTerminalFrontEnd();

class TerminalFrontEnd final : public FrontEnd {
 public:
  // Takes the terminal open on ttyFd and closes ttyFd at the end.
  TerminalFrontEnd(int ttyFd, const TerminalOptions& options);
  ~TerminalFrontEnd() override;
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  void Present(const ScreenImage& image, bool urgent) override;
  std::optional<DosKey> PollKey() override;
  DosKey WaitKey() override;
  void Beep() override;
  void Close(const std::string& errorReport) override;

 private:
  using Clock = std::chrono::steady_clock;

  void HandleEvents();
  void QuerySize();
  bool LargeEnough() const;
  void ShowNoticeOnce();
  void WaitUntilLargeEnough();
  void ShowHeldFrame();
  // Blocks in poll() until the terminal has input, a signal event arrives or
  // the timeout (-1: none) runs out.
  void WaitForInput(int timeoutMilliseconds);
  // Reads what the terminal has; keep = false drops it.
  bool ReadInput(bool keep);
  void FinishEscapeIfDue();
  Clock::duration EscapeWait() const;
  void Write(const std::string& bytes);

  int fd_;
  TerminalOptions options_;
  WriterStyle style_;
  std::unique_ptr<TerminalSession> session_;
  TerminalView view_;
  const ScreenImage* presented_ = nullptr;  // the image last presented, read when shown
  ScreenImage held_{};       // the last image shown
  bool haveImage_ = false;
  bool dirty_ = false;       // held_ is not yet shown
  bool noticeShown_ = false;
  bool closed_ = false;
  int width_ = 0;
  int height_ = 0;
  Clock::time_point lastFrame_{};
  Clock::time_point lastByte_{};
  KeyDecoderState decoder_;
  std::deque<DosKey> keys_;
};

}  // namespace qel
