#include "platform/terminal/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/posix/write_all.h"

namespace qel {
namespace {

// About 60 frames a second are enough for a progress display.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// How long a terminal asked to grow has to do so before the notice shows; a
// window manager may take its time, and a terminal that ignores the request
// costs this much once.
constexpr auto kGrowWait = std::chrono::milliseconds(300);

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

bool IsLeaveKey(const DosKey& key) {
  return key == DosKey{27, 0} || key == DosKey{'q', 0} || key == DosKey{'Q', 0} ||
         key == DosKey{3, 0};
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
    session_ = std::make_unique<TerminalSession>(fd_, options.colours == ColourDialect::kLinuxConsole,
                                                 options.applicationName);
  } catch (...) {
    close(fd_);
    throw;
  }
  decoder_.charset = options.charset;
  // A terminal whose erase character is neither sends DEL for Backspace, as most do.
  decoder_.eraseByte = session_->eraseCharacter() == '\b' ? '\b' : '\x7f';
  QuerySize();
  if (!LargeEnough()) AskToGrow();
}

TerminalFrontEnd::~TerminalFrontEnd() { Close({}); }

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
  if (presented_ != nullptr) held_ = *presented_;
  std::string bytes = view_.cellsKnown ? std::string() : RenderClearedTerminal(view_, width_, height_);
  bytes += RenderChanges(view_, held_, style_);
  if (!bytes.empty()) {
    Write(bytes);
    lastFrame_ = Clock::now();
  }
  dirty_ = false;
}

bool TerminalFrontEnd::Refresh(std::optional<NoticeKind> notice) {
  HandleEvents();
  if (!LargeEnough()) {
    if (notice) ShowNotice(*notice);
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
    if (keys != nullptr) {
      for (const DosKey& key : DecodeTerminalBytes(decoder_, bytes)) keys->push_back(key);
    }
  }
  if (keys == nullptr) ClearPendingKey(decoder_);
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

bool TerminalFrontEnd::LeaveAskedAtNotice() {
  std::deque<DosKey> typed;
  ReadInput(&typed);
  FinishEscapeIfDue(typed);
  if (std::none_of(typed.begin(), typed.end(), IsLeaveKey)) return false;
  ClearPendingKey(decoder_);
  return true;
}

void TerminalFrontEnd::Present(const ScreenImage& image, bool urgent) {
  // Only remembered: long work presents after every few cells it prints, and
  // a copy of the whole image each time would cost more than the work.
  presented_ = &image;
  haveImage_ = true;
  dirty_ = true;
  // A frame dropped here is shown by the next present or before the next wait.
  const Clock::time_point now = Clock::now();
  if (!urgent && now - lastFrame_ < kFrameInterval) return;
  // The notice tells of work going on only once the start is over: until the
  // first wait the program only draws its first screen.
  if (!Refresh(waitedForKey_ ? std::optional(NoticeKind::kWorking) : std::nullopt)) {
    lastFrame_ = now;
    ReadInput(nullptr);
  }
}

std::optional<DosKey> TerminalFrontEnd::PollKey() {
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
  waitedForKey_ = true;
  const bool mayLeave = wait == KeyWait::kMayLeave;
  for (;;) {
    if (!Refresh(mayLeave ? NoticeKind::kMayLeave : NoticeKind::kWaitingForKey)) {
      if (mayLeave) {
        if (LeaveAskedAtNotice()) return kBreakKey;
      } else {
        ReadInput(nullptr);
      }
      WaitForInput(EscapeTimeout());
      continue;
    }
    ReadInput(&keys_);
    FinishEscapeIfDue(keys_);
    if (!keys_.empty()) {
      const DosKey key = keys_.front();
      keys_.pop_front();
      return key;
    }
    WaitForInput(EscapeTimeout());
  }
}

void TerminalFrontEnd::Beep() { Write("\a"); }

void TerminalFrontEnd::Close(const ClosingMessage& message) {
  if (closed_) return;
  closed_ = true;
  presented_ = nullptr;  // the program's screen image may be gone from now on
  session_->GiveBack();
  close(fd_);
  // Repeated on the main screen, where it stays readable after the end.
  if (!message.text.empty()) {
    posix::WriteAll(message.failure ? STDERR_FILENO : STDOUT_FILENO, message.text + "\n");
  }
}

}  // namespace qel
