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

#include "platform/posix/write_all.h"
#include "platform/terminal/size_notice.h"

namespace qel {
namespace {

// About 60 frames a second are enough for a progress display.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);

[[noreturn]] void TerminalHungUp() {
  // The window was closed: the program ends as a hang-up ends it.
  raise(SIGHUP);
  throw std::runtime_error("The terminal of the QEL V6.2plus upgrade was closed. Please start the "
                           "upgrade again in a new terminal window.");
}

}  // namespace

std::unique_ptr<FrontEnd> OpenTerminalFrontEnd() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error(std::string("The QEL V6.2plus upgrade needs a terminal to show its "
                                         "screens, and it has none (/dev/tty: ") +
                             std::strerror(errno) + "). Please start it from a terminal window.");
  }
  return std::make_unique<TerminalFrontEnd>(fd, TerminalOptionsFromEnvironment());
}

TerminalFrontEnd::TerminalFrontEnd(int ttyFd, const TerminalOptions& options)
    : fd_(ttyFd), options_(options) {
  style_.glyphs = options.utf8 ? &Utf8Glyphs() : &AsciiGlyphs();
  style_.colours = options.colours;
  decoder_.utf8 = options.utf8;
  try {
    session_ = std::make_unique<TerminalSession>(fd_, options.colours == ColourDialect::kLinuxConsole);
  } catch (...) {
    close(fd_);
    throw;
  }
  QuerySize();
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

void TerminalFrontEnd::HandleEvents() {
  const TerminalEvents events = session_->TakeEvents();
  if (!events.resized && !events.resumed) return;
  QuerySize();
  // A resize may move or clear what the terminal shows, and after a stop the
  // shell has drawn over it: the screen is drawn anew.
  view_ = TerminalView{};
  noticeShown_ = false;
  dirty_ = haveImage_;
}

void TerminalFrontEnd::Write(const std::string& bytes) {
  if (bytes.empty() || !session_->taken()) return;
  posix::WriteAll(fd_, bytes);  // a terminal that is gone hangs up next
}

void TerminalFrontEnd::ShowNoticeOnce() {
  if (noticeShown_ || !session_->taken()) return;
  Write(RenderSizeNotice(width_, height_, options_.utf8));
  noticeShown_ = true;
  view_ = TerminalView{};
}

void TerminalFrontEnd::WaitUntilLargeEnough() {
  while (!LargeEnough()) {
    ShowNoticeOnce();
    WaitForInput(-1);
    ReadInput(false);  // keys typed at the notice answer a screen the user could not see
    HandleEvents();
  }
  keys_.clear();
  decoder_ = KeyDecoderState{options_.utf8, {}, false};
  dirty_ = haveImage_;
}

void TerminalFrontEnd::ShowHeldFrame() {
  HandleEvents();
  if (!LargeEnough()) WaitUntilLargeEnough();
  if (!dirty_ || !session_->taken()) return;  // stopped: shown when taken again
  if (presented_ != nullptr) held_ = *presented_;
  std::string bytes = view_.cellsKnown ? std::string() : std::string("\x1b[0m\x1b[2J");
  bytes += RenderChanges(view_, held_, style_);
  if (!bytes.empty()) {
    Write(bytes);
    lastFrame_ = Clock::now();
  }
  dirty_ = false;
}

void TerminalFrontEnd::WaitForInput(int timeoutMilliseconds) {
  pollfd waits[2] = {{fd_, POLLIN, 0}, {session_->eventFd(), POLLIN, 0}};
  const int ready = poll(waits, 2, timeoutMilliseconds);
  if (ready < 0) return;  // a signal: its event is taken next
  if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) TerminalHungUp();
}

bool TerminalFrontEnd::ReadInput(bool keep) {
  bool any = false;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nothing more for now (the terminal's reads never wait)
    any = true;
    lastByte_ = Clock::now();
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (keep) {
      for (const DosKey& key : DecodeTerminalBytes(decoder_, bytes)) keys_.push_back(key);
    }
  }
  if (!keep) decoder_ = KeyDecoderState{options_.utf8, {}, false};
  return any;
}

TerminalFrontEnd::Clock::duration TerminalFrontEnd::EscapeWait() const {
  return std::chrono::milliseconds(options_.escapeWaitMilliseconds);
}

void TerminalFrontEnd::FinishEscapeIfDue() {
  if (!HasPendingKey(decoder_) || Clock::now() - lastByte_ < EscapeWait()) return;
  for (const DosKey& key : FinishPendingKey(decoder_)) keys_.push_back(key);
}

void TerminalFrontEnd::Present(const ScreenImage& image, bool urgent) {
  // Only remembered: long work presents after every few cells it prints, and
  // a copy of the whole image each time would cost more than the work.
  presented_ = &image;
  haveImage_ = true;
  dirty_ = true;
  // A frame dropped here is shown by the next present or before the next wait.
  if (!urgent && Clock::now() - lastFrame_ < kFrameInterval) return;
  ShowHeldFrame();
}

std::optional<DosKey> TerminalFrontEnd::PollKey() {
  HandleEvents();
  if (!LargeEnough()) {
    ShowNoticeOnce();
    ReadInput(false);
    return std::nullopt;
  }
  if (dirty_) ShowHeldFrame();
  ReadInput(true);
  FinishEscapeIfDue();
  if (keys_.empty()) return std::nullopt;
  const DosKey key = keys_.front();
  keys_.pop_front();
  return key;
}

DosKey TerminalFrontEnd::WaitKey() {
  for (;;) {
    ShowHeldFrame();  // waits first while the terminal is too small
    ReadInput(true);
    FinishEscapeIfDue();
    if (!keys_.empty()) {
      const DosKey key = keys_.front();
      keys_.pop_front();
      return key;
    }
    int timeout = -1;
    if (HasPendingKey(decoder_)) {
      const auto left = lastByte_ + EscapeWait() - Clock::now();
      timeout = static_cast<int>(
          std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    WaitForInput(timeout);
  }
}

void TerminalFrontEnd::Beep() { Write("\a"); }

void TerminalFrontEnd::Close(const std::string& errorReport) {
  if (closed_) return;
  closed_ = true;
  presented_ = nullptr;  // the program's screen image may be gone from now on
  session_->GiveBack();
  close(fd_);
  // Repeated on the main screen, where it stays readable after the end.
  if (!errorReport.empty()) posix::WriteAll(STDERR_FILENO, errorReport + "\n");
}

}  // namespace qel
