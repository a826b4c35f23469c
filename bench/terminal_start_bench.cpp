// What the start costs on a real terminal (a pseudo-terminal here): the
// terminal taken, its modes asked for and the answers awaited, then given
// back. A terminal that answers at once is what users have; one that never
// answers makes the start wait its whole bound (100 ms) for the answers.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/terminal/terminal_front_end.h"

namespace {

// A pseudo-terminal of 80 x 25 whose output is read and dropped; where it
// answers, it answers the last mode question as xterm does by default.
class TerminalAtTheOtherEnd {
 public:
  explicit TerminalAtTheOtherEnd(bool answers) : answers_(answers) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master_, TIOCSWINSZ, &size);
    reader_ = std::thread([this] { Read(); });
  }
  ~TerminalAtTheOtherEnd() {
    reading_ = false;
    reader_.join();
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }

 private:
  void Read() {
    constexpr std::string_view kLastQuestion = "\x1b[?2004$p";
    constexpr std::string_view kAnswers = "\x1b[?1007;1$y\x1b[?1036;2$y\x1b[?2004;2$y";
    std::string tail;  // a question may come in two reads
    char buffer[4096];
    while (reading_) {
      pollfd wait{master_, POLLIN, 0};
      if (poll(&wait, 1, 10) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      tail.append(buffer, static_cast<std::size_t>(n));
      if (answers_ && tail.find(kLastQuestion) != std::string::npos) {
        [[maybe_unused]] const ssize_t written = write(master_, kAnswers.data(), kAnswers.size());
        tail.clear();
      }
      if (tail.size() > kLastQuestion.size()) tail.erase(0, tail.size() - kLastQuestion.size());
    }
  }

  bool answers_;
  int master_ = -1, slave_ = -1;
  std::atomic<bool> reading_{true};
  std::thread reader_;
};

void Starts(benchmark::State& state, bool answers) {
  TerminalAtTheOtherEnd terminal(answers);
  qel::TerminalOptions options;
  options.applicationName = "bench";
  for (auto _ : state) {
    qel::TerminalFrontEnd frontEnd(dup(terminal.slave()), options);
    frontEnd.Close({});
  }
}

void BM_StartOnATerminalThatAnswers(benchmark::State& state) { Starts(state, true); }
void BM_StartOnATerminalThatNeverAnswers(benchmark::State& state) { Starts(state, false); }

BENCHMARK(BM_StartOnATerminalThatAnswers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartOnATerminalThatNeverAnswers)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
