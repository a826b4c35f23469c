// A pseudo-terminal of 80 x 25 for the terminal front end's benchmarks: the
// program writes to its slave side, and a thread at the master side reads
// and drops what arrives, answering it where the benchmark wants a terminal
// that answers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>

namespace qel::bench {

class PseudoTerminal {
 public:
  // Given the bytes read so far (as they come, in pieces), returns what the
  // terminal writes back; empty for nothing.
  using Answer = std::function<std::string_view(std::string_view received)>;

  explicit PseudoTerminal(Answer answer = {}) : answer_(std::move(answer)) {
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
  ~PseudoTerminal() {
    reading_ = false;
    reader_.join();
    close(slave_);
    close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int slave() const { return slave_; }

 private:
  void Read() {
    char buffer[4096];
    while (reading_) {
      pollfd wait{master_, POLLIN, 0};
      if (poll(&wait, 1, 10) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      if (!answer_) continue;
      const std::string_view reply = answer_(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (!reply.empty()) [[maybe_unused]] const ssize_t written = write(master_, reply.data(), reply.size());
    }
  }

  Answer answer_;
  int master_ = -1, slave_ = -1;
  std::atomic<bool> reading_{true};
  std::thread reader_;
};

}  // namespace qel::bench
