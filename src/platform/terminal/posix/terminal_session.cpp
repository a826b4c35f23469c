#include "platform/terminal/posix/terminal_session.h"

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/posix/write_all.h"

namespace qel {
namespace {

constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                       SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE};

// Alternate screen, no line wrap (the last cell of row 25 must not scroll a
// terminal of exactly 25 rows), no cursor.
constexpr std::string_view kTakeBytes = "\x1b[?1049h\x1b[?7l\x1b[?25l";
// Asked once, before any of them is changed: how the terminal has the modes
// the run changes (DECRQM). Not every terminal keeps saved modes (XTSAVE), so
// each is set back to its answer at the end; one whose state stays unknown is
// not touched. The attributes question (DA1) comes last: terminals that
// never answer mode questions (tmux, GNU screen) answer it, and its answer
// tells the start that no more answers are coming.
constexpr std::string_view kQueryBytes = "\x1b[?1007$p\x1b[?1036$p\x1b[?2004$p\x1b[c";
// Default colours and character set, line wrap, cursor; then the modes set
// back; then the main screen.
constexpr std::string_view kGiveBackStart = "\x1b[0m\x1b(B\x1b[?7h\x1b[?25h";
constexpr std::string_view kGiveBackEnd = "\x1b[?1049l";
constexpr std::string_view kClearBytes = "\x1b[H\x1b[2J";

constexpr char kResizedEvent = 'W';
constexpr char kResumedEvent = 'C';

// What the signal handlers need, prepared before they are installed.
struct SharedState {
  int fd = -1;
  int eventWrite = -1;
  termios original{};
  termios raw{};
  bool clearOnGiveBack = false;
  // What is written on taking and giving back, prepared for the handlers.
  char take[96] = {};
  std::size_t takeLength = 0;
  char giveBack[96] = {};
  std::size_t giveBackLength = 0;
  volatile std::sig_atomic_t active = 0;  // a session exists
  volatile std::sig_atomic_t taken = 0;   // the terminal is in the program's modes
};
SharedState shared;

// The actions in force before the session, by signal number; installed[n]
// tells whether the session replaced it.
std::array<struct sigaction, NSIG> previousActions{};
std::array<bool, NSIG> installed{};

// A terminal that is gone takes nothing more; there is nowhere else to show it.
void WriteBytes(std::string_view bytes) { posix::WriteAll(shared.fd, bytes); }

// Async-signal-safe: used by the handlers and at exit.
void GiveBackNow() {
  if (!shared.taken) return;
  shared.taken = 0;
  WriteBytes(std::string_view(shared.giveBack, shared.giveBackLength));
  if (shared.clearOnGiveBack) WriteBytes(kClearBytes);
  // Flushed: keys typed into the installer must not reach the shell.
  tcsetattr(shared.fd, TCSAFLUSH, &shared.original);
}

void TakeNow() {
  tcsetattr(shared.fd, TCSADRAIN, &shared.raw);
  WriteBytes(std::string_view(shared.take, shared.takeLength));
  shared.taken = 1;
}

template <std::size_t size>
void Prepare(std::string_view bytes, char (&buffer)[size], std::size_t& length) {
  length = std::min(bytes.size(), size);
  std::copy_n(bytes.begin(), length, buffer);
}

std::string ModeSetting(int mode, bool on) { return "\x1b[?" + std::to_string(mode) + (on ? 'h' : 'l'); }

void Notify(char event) {
  // A full pipe already holds an event that leads to the same redraw.
  [[maybe_unused]] const ssize_t n = write(shared.eventWrite, &event, 1);
}

bool IsCrashSignal(int signal) {
  for (int crash : kCrashSignals) {
    if (crash == signal) return true;
  }
  return false;
}

void OnEndingSignal(int signal, siginfo_t* info, void* /*context*/) {
  const int savedErrno = errno;
  GiveBackNow();
  // The signal is dealt with as before the session: the default action ends
  // the program as the signal's sender expects (a sanitizer's handler reports).
  sigaction(signal, &previousActions[signal], nullptr);
  // A fault raised by the processor happens again on return; a signal sent by
  // a process is sent again, and arrives once this handler returns.
  const bool sentByProcess = info == nullptr || info->si_code <= 0;
  if (sentByProcess || !IsCrashSignal(signal)) raise(signal);
  errno = savedErrno;
}

void OnContinue(int /*signal*/) {
  const int savedErrno = errno;
  // Only in the foreground: a job continued in the background must leave the
  // shell's terminal alone until it is brought back. Taken again only where
  // it was given back; drawn anew in any case, since whatever ran while the
  // program was stopped (a SIGSTOP gives nothing back) may have drawn over it.
  if (shared.active && tcgetpgrp(shared.fd) == getpgrp()) {
    if (!shared.taken) TakeNow();
    Notify(kResumedEvent);
  }
  errno = savedErrno;
}

void OnStop(int /*signal*/) {
  const int savedErrno = errno;
  GiveBackNow();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine {};
  sigaction(SIGTSTP, &stop, &mine);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // the program stops here until SIGCONT
  sigaction(SIGTSTP, &mine, nullptr);
  // Also taken again where the stop was refused (a process group without a
  // shell to return to does not stop), when no SIGCONT comes.
  OnContinue(SIGCONT);
  errno = savedErrno;
}

void OnResize(int /*signal*/) {
  const int savedErrno = errno;
  Notify(kResizedEvent);
  errno = savedErrno;
}

void Install(int signal, void (*handler)(int), void (*infoHandler)(int, siginfo_t*, void*)) {
  struct sigaction previous {};
  sigaction(signal, nullptr, &previous);
  // A signal the program was started to ignore (nohup) stays ignored.
  if (previous.sa_handler == SIG_IGN && !(previous.sa_flags & SA_SIGINFO)) return;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (infoHandler != nullptr) {
    action.sa_sigaction = infoHandler;
    action.sa_flags |= SA_SIGINFO;
  } else {
    action.sa_handler = handler;
  }
  previousActions[signal] = previous;
  installed[signal] = true;
  sigaction(signal, &action, nullptr);
}

void InstallHandlers() {
  for (int signal : kEndingSignals) Install(signal, nullptr, OnEndingSignal);
  Install(SIGTSTP, OnStop, nullptr);
  Install(SIGCONT, OnContinue, nullptr);
  Install(SIGWINCH, OnResize, nullptr);
}

void RemoveHandlers() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!installed[signal]) continue;
    sigaction(signal, &previousActions[signal], nullptr);
    installed[signal] = false;
  }
}

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  for (int signal : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, signal);
  return set;
}

termios RawModes(termios modes) {
  // Every key reaches the program as typed: no line editing, no echo, no
  // signal keys (Ctrl+C is the key of code 3), no flow control, no CR to LF.
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                          IXON | IXOFF);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  // Reads return at once with what there is; the waits are in poll().
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  return modes;
}

void GiveBackAtExit() { GiveBackNow(); }

}  // namespace

TerminalSession::TerminalSession(int ttyFd, bool clearOnGiveBack, std::string_view applicationName) {
  if (shared.active) throw std::logic_error("the terminal is already taken by another session");
  const std::string the = "The " + std::string(applicationName);
  termios original{};
  if (tcgetattr(ttyFd, &original) != 0) {
    throw std::runtime_error(the + " cannot use this terminal (" + std::strerror(errno) +
                             "). Please start it from a terminal window.");
  }
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(the + " could not prepare the terminal (" + std::strerror(errno) +
                             "). Please close some programs and start it again.");
  }
  eventRead_ = pipeEnds[0];
  shared.fd = ttyFd;
  shared.eventWrite = pipeEnds[1];
  shared.original = original;
  shared.raw = RawModes(original);
  shared.clearOnGiveBack = clearOnGiveBack;
  Prepare(kTakeBytes, shared.take, shared.takeLength);
  Prepare(std::string(kGiveBackStart) + std::string(kGiveBackEnd), shared.giveBack, shared.giveBackLength);
  shared.active = 1;
  static const bool atExitRegistered = std::atexit(GiveBackAtExit) == 0;
  (void)atExitRegistered;
  InstallHandlers();
  // Raw before the questions go out: an answer that came while the terminal
  // still echoed would be printed on the main screen ("^[[?1;2c"), where it
  // stays after the end.
  tcsetattr(shared.fd, TCSADRAIN, &shared.raw);
  WriteBytes(kQueryBytes);
  TakeNow();
}

void TerminalSession::SetModeAnswers(const std::map<int, int>& answers) {
  std::string changes;
  for (std::size_t i = 0; i < kRunModes.size(); ++i) {
    if (restoreTo_[i] != 0) continue;  // known already: the first answer stands
    const auto answer = answers.find(kRunModes[i].mode);
    // 1 set, 2 reset; 0 (a mode the terminal does not know) and 3, 4
    // (permanently set or reset) leave it untouched.
    if (answer == answers.end() || (answer->second != 1 && answer->second != 2)) continue;
    restoreTo_[i] = answer->second;
    changes += ModeSetting(kRunModes[i].mode, kRunModes[i].on);
  }
  if (changes.empty()) return;
  std::string take(kTakeBytes);
  std::string giveBack(kGiveBackStart);
  for (std::size_t i = 0; i < kRunModes.size(); ++i) {
    if (restoreTo_[i] == 0) continue;
    take += ModeSetting(kRunModes[i].mode, kRunModes[i].on);
    giveBack += ModeSetting(kRunModes[i].mode, restoreTo_[i] == 1);
  }
  giveBack += kGiveBackEnd;
  const sigset_t handled = HandledSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &handled, &before);
  Prepare(take, shared.take, shared.takeLength);
  Prepare(giveBack, shared.giveBack, shared.giveBackLength);
  if (shared.taken) WriteBytes(changes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TerminalSession::~TerminalSession() { GiveBack(); }

void TerminalSession::GiveBack() {
  if (givenBack_) return;
  givenBack_ = true;
  // No handler may run halfway through; a signal that arrives meanwhile is
  // dealt with by the restored actions afterwards.
  const sigset_t handled = HandledSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &handled, &before);
  GiveBackNow();
  RemoveHandlers();
  shared.active = 0;
  close(shared.eventWrite);
  close(eventRead_);
  shared.eventWrite = eventRead_ = -1;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool TerminalSession::taken() const { return shared.taken != 0; }

char TerminalSession::eraseCharacter() const { return static_cast<char>(shared.original.c_cc[VERASE]); }

TerminalEvents TerminalSession::TakeEvents() {
  TerminalEvents events;
  char buffer[64];
  ssize_t n = 0;
  while ((n = read(eventRead_, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == kResizedEvent) events.resized = true;
      if (buffer[i] == kResumedEvent) events.resumed = true;
    }
  }
  return events;
}

}  // namespace qel
