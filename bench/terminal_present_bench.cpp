// What a present costs the program on a real terminal (a pseudo-terminal
// here) between two frames, where the front end holds the frame back for its
// own thread to show when it is due: the decoder presents once a block, and
// its image changes only when the percentage does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/console/screen.h"
#include "platform/terminal/terminal_front_end.h"

namespace {

// A pseudo-terminal of 80 x 25 whose output is read and dropped.
class DrainedPty {
 public:
  DrainedPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master_, TIOCSWINSZ, &size);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (reading_) {
        pollfd wait{master_, POLLIN, 0};
        if (poll(&wait, 1, 10) > 0 && read(master_, buffer, sizeof buffer) <= 0) break;
      }
    });
  }
  ~DrainedPty() {
    reading_ = false;
    reader_.join();
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }

 private:
  int master_ = -1, slave_ = -1;
  std::atomic<bool> reading_{true};
  std::thread reader_;
};

void Presents(benchmark::State& state, bool changing) {
  DrainedPty pty;
  qel::TerminalOptions options;
  options.applicationName = "bench";
  qel::TerminalFrontEnd frontEnd(dup(pty.slave()), options);
  qel::ScreenImage image{};
  frontEnd.Present(image, true);
  int block = 0;
  for (auto _ : state) {
    if (changing) image[qel::CellOffset(15, 33)] = static_cast<std::uint8_t>('0' + ++block % 10);
    frontEnd.Present(image, false);
  }
  frontEnd.Close({});
}

void BM_PresentUnchangedImage(benchmark::State& state) { Presents(state, false); }
void BM_PresentChangedImage(benchmark::State& state) { Presents(state, true); }

BENCHMARK(BM_PresentUnchangedImage);
BENCHMARK(BM_PresentChangedImage);

}  // namespace
