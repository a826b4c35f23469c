#include "platform/terminal/posix/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string_view>

#include "core/posix/write_all.h"
#include "platform/terminal/closing_lines.h"
#include "platform/terminal/posix/terminal_environment.h"

namespace qel {
namespace {

// About 60 frames a second are enough for a progress display.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// How long a terminal asked to grow has to do so before the notice shows; a
// window manager may take its time, and a terminal that ignores the request
// costs this much once.
constexpr auto kGrowWait = std::chrono::milliseconds(300);
// How long the start waits for the terminal's answers about its modes. A
// terminal answers within milliseconds of the question, tmux and a remote
// one included, if only the attributes question; one that answers nothing
// costs this much once, and its modes are then left as they are (an answer
// that comes later still counts).
constexpr auto kModeAnswerWait = std::chrono::milliseconds(100);
// How long after the questions the end still waits for the attributes
// answer when it has not come: an answer that arrives after the terminal is
// given back is echoed onto the user's screen ("^[[?1;2c"). Only a run that
// ends right after its start (a run-time error in the version file, a busy
// machine) ever waits, and then at most what is left of this.
constexpr auto kLateAnswerWait = std::chrono::milliseconds(500);
// Bracketed paste, never answered for, is taken to be off: a shell turns it
// off before it runs a command, and a program that has not asked for it
// never sees a paste's markers. Without it a paste would be typing.
constexpr int kPasteMode = 2004;

[[noreturn]] void TerminalHungUp(const std::string& applicationName) {
  // The window was closed: the program ends as a hang-up ends it.
  raise(SIGHUP);
  throw std::runtime_error("The terminal of the " + applicationName +
                           " was closed. Please start it again in a new terminal window.");
}

int Milliseconds(std::chrono::steady_clock::duration duration) {
  return static_cast<int>(std::max<std::int64_t>(
      0, std::chrono::ceil<std::chrono::milliseconds>(duration).count()));
}

}  // namespace

std::unique_ptr<FrontEnd> OpenTerminalFrontEnd(const TerminalOptions& options) {
  const std::string the = "The " + options.applicationName;
  if (!options.cursorAddressable) {
    throw std::runtime_error(the + " needs a terminal that can place its cursor, which this one (TERM=" +
                             options.term + ") cannot. Please start it in a terminal window such as "
                             "xterm, or set TERM to the type of your terminal.");
  }
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error(the + " needs a terminal to show its screens, and it has none (/dev/tty: " +
                             std::strerror(errno) + "). Please start it from a terminal window.");
  }
  return std::make_unique<TerminalFrontEnd>(fd, options);
}

TerminalFrontEnd::TerminalFrontEnd(int ttyFd, const TerminalOptions& options)
    : fd_(ttyFd), options_(options) {
  style_.glyphs = &GlyphsFor(options.charset);
  style_.colours = options.colours;
  try {
    // Where the terminal has no alternate screen, what the run showed would
    // stay, and the end clears it.
    const bool clearAtEnd = options.colours == ColourDialect::kLinuxConsole || options.noAlternateScreen;
    session_ = std::make_unique<TerminalSession>(fd_, clearAtEnd, options.applicationName);
  } catch (...) {
    close(fd_);
    throw;
  }
  decoder_.charset = options.charset;
  // A terminal whose erase character is neither sends DEL for Backspace, as most do.
  decoder_.eraseByte = session_->eraseCharacter() == '\b' ? '\b' : '\x7f';
  AwaitModeAnswers();
  QuerySize();
  if (!LargeEnough()) AskToGrow();
  int wakeEnds[2];
  if (pipe2(wakeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    session_.reset();
    close(fd_);
    throw std::runtime_error("The " + options.applicationName + " could not prepare the terminal (" +
                             std::strerror(errno) + "). Please close some programs and start it again.");
  }
  wakeRead_ = wakeEnds[0];
  wakeWrite_ = wakeEnds[1];
  // Signals are for the program's own thread: the frame thread takes none, so
  // that a stop, a resize or an ending signal is handled where it always is.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  frameThread_ = std::thread([this] { ShowDueFrames(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TerminalFrontEnd::~TerminalFrontEnd() { Close({}); }

void TerminalFrontEnd::WakeFrameThread() {
  const char wake = 'w';
  [[maybe_unused]] const ssize_t n = write(wakeWrite_, &wake, 1);  // a full pipe wakes it already
}

void TerminalFrontEnd::ShowDueFrames() {
  for (;;) {
    int timeout = -1;
    bool watchEvents = false;
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      // While the program waits for a key the wait draws: the thread sleeps
      // until the wait is over.
      if (frameHeld_ && !inWait_) timeout = Milliseconds(lastFrame_ + kFrameInterval - Clock::now());
      watchEvents = !inWait_;
    }
    pollfd waits[2] = {{wakeRead_, POLLIN, 0}, {session_->eventFd(), static_cast<short>(watchEvents ? POLLIN : 0), 0}};
    poll(waits, 2, timeout);
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    char drained[64];
    while (read(wakeRead_, drained, sizeof drained) > 0) {
    }
    // A wait for a key draws, and takes the events, itself.
    if (inWait_) continue;
    const bool due = frameHeld_ && Clock::now() - lastFrame_ >= kFrameInterval;
    HandleEvents();
    if (due || dirty_) {
      Refresh(waitedForKey_ && !leaving_ ? std::optional(NoticeKind::kWorking) : std::nullopt);
    }
    // A frame that could not be shown (stopped, or a notice instead) is shown
    // after the event that makes it possible.
    frameHeld_ = false;
  }
}

void TerminalFrontEnd::StopShowingDueFrames() {
  if (!frameThread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  WakeFrameThread();
  frameThread_.join();
  close(wakeRead_);
  close(wakeWrite_);
  wakeRead_ = wakeWrite_ = -1;
}

void TerminalFrontEnd::TakeReports() {
  if (decoder_.reports.pastes > 0) {
    // One paste, one refused key.
    for (; decoder_.reports.pastes > 0; --decoder_.reports.pastes) Write("\a");
  }
  if (decoder_.reports.modeReports.size() != modeAnswersKnown_) {
    modeAnswersKnown_ = decoder_.reports.modeReports.size();
    session_->SetModeAnswers(decoder_.reports.modeReports);
  }
}

bool TerminalFrontEnd::ModesAnswered() const {
  if (decoder_.reports.attributesAnswered) return true;  // answered after the modes: all that come are in
  return std::all_of(kRunModes.begin(), kRunModes.end(), [this](const RunMode& mode) {
    return decoder_.reports.modeReports.contains(mode.mode);
  });
}

void TerminalFrontEnd::AwaitModeAnswers() {
  questionsAsked_ = Clock::now();
  const Clock::time_point deadline = questionsAsked_ + kModeAnswerWait;
  while (!ModesAnswered()) {
    const int left = Milliseconds(deadline - Clock::now());
    if (left == 0) break;
    // The terminal only: a signal's event waits for the first draw.
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, left) < 0 && errno != EINTR) break;
    if (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) break;  // gone: the first draw finds out
    ReadInput(&keys_);  // keys typed this early are kept
  }
  std::map<int, int> answers = decoder_.reports.modeReports;
  answers.try_emplace(kPasteMode, 2);
  session_->SetModeAnswers(answers);
}

void TerminalFrontEnd::AwaitLateAttributesAnswer() {
  const Clock::time_point deadline = questionsAsked_ + kLateAnswerWait;
  while (!decoder_.reports.attributesAnswered) {
    const int left = Milliseconds(deadline - Clock::now());
    if (left == 0) return;
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, left) < 0 && errno != EINTR) return;
    if (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
    ReadInput(nullptr);
  }
}

void TerminalFrontEnd::QuerySize() {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width_ = size.ws_col;
    height_ = size.ws_row;
  } else {
    // A terminal that tells no size is taken to fit the screen.
    width_ = kScreenColumns;
    height_ = kScreenRows;
  }
}

bool TerminalFrontEnd::LargeEnough() const {
  return width_ >= kScreenColumns && height_ >= kScreenRows;
}

void TerminalFrontEnd::AskToGrow() {
  // The text area to at least 80 x 25, what is larger kept (xterm's window
  // operation 8); a terminal that grows reports it as a resize.
  Write("\x1b[8;" + std::to_string(std::max(height_, kScreenRows)) + ';' +
        std::to_string(std::max(width_, kScreenColumns)) + 't');
  const Clock::time_point deadline = Clock::now() + kGrowWait;
  while (!LargeEnough() && Clock::now() < deadline) {
    pollfd wait{session_->eventFd(), POLLIN, 0};
    poll(&wait, 1, Milliseconds(deadline - Clock::now()));
    HandleEvents();
  }
}

void TerminalFrontEnd::HandleEvents() {
  const TerminalEvents events = session_->TakeEvents();
  if (!events.resized && !events.resumed) return;
  QuerySize();
  // A resize may move or clear what the terminal shows, and after a stop the
  // shell has drawn over it: the screen (or the notice) is drawn anew, centred
  // in the new size.
  view_ = TerminalView{};
  noticeText_.clear();
  dirty_ = haveImage_;
}

void TerminalFrontEnd::Write(const std::string& bytes) {
  if (bytes.empty() || !session_->taken()) return;
  posix::WriteAll(fd_, bytes);  // a terminal that is gone hangs up next
}

void TerminalFrontEnd::ShowNotice(NoticeKind kind) {
  if (!session_->taken()) return;
  const std::string text =
      SizeNoticeText(options_.applicationName, kind, width_, height_, options_.charset);
  if (noticeUp_ && text == noticeText_) return;
  Write(RenderSizeNotice(text, width_, height_));
  noticeUp_ = true;
  noticeText_ = text;
  view_ = TerminalView{};
}

void TerminalFrontEnd::DrawFrame() {
  if (!dirty_ || !session_->taken()) return;  // stopped: shown when taken again
  std::string bytes = view_.cellsKnown ? std::string() : RenderClearedTerminal(view_, width_, height_);
  bytes += RenderChanges(view_, held_, style_);
  if (!bytes.empty()) {
    Write(bytes);
    lastFrame_ = Clock::now();
  }
  dirty_ = false;
  frameHeld_ = false;
}

bool TerminalFrontEnd::Refresh(std::optional<NoticeKind> notice) {
  HandleEvents();
  if (!LargeEnough()) {
    // After the leave key the notice stays as it is until the end.
    if (notice && !leaving_) ShowNotice(*notice);
    return false;
  }
  if (noticeUp_) {
    // Back from the notice: what was typed there answered a screen the user
    // could not see.
    noticeUp_ = false;
    noticeText_.clear();
    keys_.clear();
    ClearPendingKey(decoder_);
    view_ = TerminalView{};
    dirty_ = haveImage_;
  }
  DrawFrame();
  return true;
}

void TerminalFrontEnd::WaitForInput(int timeoutMilliseconds) {
  pollfd waits[2] = {{fd_, POLLIN, 0}, {session_->eventFd(), POLLIN, 0}};
  const int ready = poll(waits, 2, timeoutMilliseconds);
  if (ready < 0) return;  // a signal: its event is taken next
  if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) TerminalHungUp(options_.applicationName);
}

void TerminalFrontEnd::ReadInput(std::deque<DosKey>* keys) {
  char buffer[256];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nothing more for now (the terminal's reads never wait)
    lastByte_ = Clock::now();
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    // Decoded also when the keys are dropped: the terminal's answers are among them.
    const std::vector<DosKey> decoded = DecodeTerminalBytes(decoder_, bytes);
    if (keys != nullptr) keys->insert(keys->end(), decoded.begin(), decoded.end());
  }
  if (keys == nullptr) {
    ClearPendingKey(decoder_);
    decoder_.reports.pastes = 0;  // dropped too
  }
  TakeReports();
}

int TerminalFrontEnd::EscapeTimeout() const {
  if (!HasPendingKey(decoder_)) return -1;
  return Milliseconds(lastByte_ + std::chrono::milliseconds(options_.escapeWaitMilliseconds) -
                      Clock::now());
}

void TerminalFrontEnd::FinishEscapeIfDue(std::deque<DosKey>& keys) {
  if (EscapeTimeout() != 0) return;
  for (const DosKey& key : FinishPendingKey(decoder_)) keys.push_back(key);
}

std::deque<DosKey> TerminalFrontEnd::KeysTypedAtNotice() {
  std::deque<DosKey> typed;
  ReadInput(&typed);
  FinishEscapeIfDue(typed);
  return typed;
}

bool TerminalFrontEnd::LeaveAskedAtNotice() {
  const std::deque<DosKey> typed = KeysTypedAtNotice();
  if (std::none_of(typed.begin(), typed.end(), IsNoticeLeaveKey)) return false;
  ClearPendingKey(decoder_);
  return true;
}

NoticeKind TerminalFrontEnd::NoticeFor(KeyWait wait) {
  switch (wait) {
    case KeyWait::kMayLeave: return NoticeKind::kMayLeave;
    case KeyWait::kEndsRun: return NoticeKind::kWorkDone;
    case KeyWait::kKeyOnly: break;
  }
  return NoticeKind::kWaitingForKey;
}

void TerminalFrontEnd::Present(const ScreenImage& image, bool urgent) {
  const std::lock_guard lock(mutex_);
  haveImage_ = true;
  if (!dirty_ && image == held_) return;  // as shown already
  // A copy: the image changes on as the program draws, and the frame thread
  // must find the frame whole when its time comes.
  held_ = image;
  dirty_ = true;
  const Clock::time_point now = Clock::now();
  if (!urgent && now - lastFrame_ < kFrameInterval) {
    if (!frameHeld_) {
      frameHeld_ = true;
      WakeFrameThread();
    }
    return;
  }
  // The notice tells of work going on only once the start is over: until the
  // first wait the program only draws its first screen.
  if (!Refresh(waitedForKey_ && !leaving_ ? std::optional(NoticeKind::kWorking) : std::nullopt)) {
    lastFrame_ = now;
    frameHeld_ = false;
    ReadInput(nullptr);
  }
}

std::optional<DosKey> TerminalFrontEnd::PollKey() {
  const std::lock_guard lock(mutex_);
  if (!Refresh(NoticeKind::kWorking)) {
    ReadInput(nullptr);
    return std::nullopt;
  }
  ReadInput(&keys_);
  FinishEscapeIfDue(keys_);
  if (keys_.empty()) return std::nullopt;
  const DosKey key = keys_.front();
  keys_.pop_front();
  return key;
}

DosKey TerminalFrontEnd::WaitKey(KeyWait wait) {
  std::unique_lock lock(mutex_);
  waitedForKey_ = true;
  const bool mayLeave = wait == KeyWait::kMayLeave;
  // Until the key comes, this wait draws and takes the events.
  inWait_ = true;
  struct WaitOver {
    TerminalFrontEnd& frontEnd;
    ~WaitOver() {
      frontEnd.inWait_ = false;
      // A frame the wait could not show (the notice stood instead) is the thread's again.
      if (frontEnd.frameHeld_) frontEnd.WakeFrameThread();
    }
  } over{*this};
  for (;;) {
    if (!Refresh(NoticeFor(wait))) {
      if (mayLeave) {
        if (LeaveAskedAtNotice()) {
          leaving_ = true;
          return kBreakKey;
        }
      } else if (wait == KeyWait::kEndsRun) {
        // The key only ends the run: the screen it answers need not be seen.
        const std::deque<DosKey> typed = KeysTypedAtNotice();
        if (!typed.empty()) {
          ClearPendingKey(decoder_);
          leaving_ = true;
          return typed.front();
        }
      } else {
        ReadInput(nullptr);
      }
    } else {
      ReadInput(&keys_);
      FinishEscapeIfDue(keys_);
      if (!keys_.empty()) {
        const DosKey key = keys_.front();
        keys_.pop_front();
        return key;
      }
    }
    const int timeout = EscapeTimeout();
    lock.unlock();
    WaitForInput(timeout);
    lock.lock();
  }
}

void TerminalFrontEnd::Beep() {
  const std::lock_guard lock(mutex_);
  Write("\a");
}

void TerminalFrontEnd::Close(const ClosingMessage& message) {
  if (closed_) return;
  closed_ = true;
  StopShowingDueFrames();
  // The terminal's last answers about its modes, if they have come by now.
  ReadInput(nullptr);
  AwaitLateAttributesAnswer();
  session_->GiveBack();
  const int width = WindowWidth(fd_);
  close(fd_);
  if (message.text.empty()) return;
  // Repeated on the main screen, where it stays readable after the end,
  // broken at blanks to the window's width. A reader that has gone (the
  // program's output piped into one that ended) changes nothing of how the
  // run ended.
  std::signal(SIGPIPE, SIG_IGN);
  posix::WriteAll(message.failure ? STDERR_FILENO : STDOUT_FILENO,
                  WrapAtBlanks(message.text, width > 0 ? width : width_) + "\n");
}

}  // namespace qel
