/*
 * Runs the real terminal front end on a pseudo-terminal, with the test acting as the user at the
 * master end. Keys are typed into the master; output is gathered there by a reader thread and
 * replayed through a TerminalModel, so that screens are compared by what a user would see and not
 * by their bytes. Terminal modes are read from the slave before and after, to check that they are
 * restored. The remaining tests cover a window that is too small, death by a signal, and a
 * descriptor that is no terminal.
 */
#include "platform/terminal/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/dos_keys.h"
#include "platform/dos_text.h"
#include "terminal/terminal_model.h"

namespace qel {
namespace {

// Switches to the alternate screen, turns automatic wrapping off and hides the cursor. kGivenBack
// undoes this after resetting the colours, and leaves the alternate screen last.
constexpr std::string_view kTaken = "\x1b[?1049h\x1b[?7l\x1b[?25l";
constexpr std::string_view kGivenBack = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

const TerminalOptions kOptions{true, ColourDialect::kXterm, 30};

// A pseudo-terminal as the program's terminal; the test is the user at the
// other end, reading what is shown and typing.
class Pty {
 public:
  // A failed step leaves a descriptor negative, which ok() reports, so tests must ask it first.
  // O_NOCTTY keeps the pair from becoming the controlling terminal of the test process.
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Resize(80, 25);
  }
  ~Pty() {
    // The thread uses master_, so it has to end before the descriptor is closed.
    StopReading();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }
  int master() const { return master_; }

  void Resize(int width, int height) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(width);
    size.ws_row = static_cast<unsigned short>(height);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Works after a front end has gone as well, because the slave descriptor held here keeps the
  // terminal open.
  termios Modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }

  // What the program wrote, read by a thread so that a large frame never
  // blocks the program on a full pty buffer.
  void StartReading() {
    // Set before the thread starts, which would otherwise find false and end at once.
    reading_ = true;
    reader_ = std::thread([this] {
      while (reading_) {
        pollfd wait{master_, POLLIN, 0};
        // The timeout of 20 milliseconds makes the thread look at reading_ again even when nothing
        // arrives; a blocking read could keep join waiting forever.
        if (poll(&wait, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        // Taken after the read, so that Shown() does not have to wait for output to arrive.
        std::lock_guard lock(mutex_);
        shown_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  void StopReading() {
    // Makes a second call harmless: several tests stop the reader themselves, and the destructor
    // does it again.
    if (!reader_.joinable()) return;
    // Whatever is still on its way is read before the thread ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reading_ = false;
    reader_.join();
  }
  std::string Shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // Waits (up to a generous limit, never as a measure of speed) until the
  // program has written text.
  bool WaitUntilShown(std::string_view text) {
    // 500 rounds of 10 milliseconds give about five seconds before it gives up.
    for (int i = 0; i < 500; ++i) {
      if (Shown().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  std::atomic<bool> reading_{false};
  std::mutex mutex_;
  std::string shown_;
};

ScreenImage SampleScreen() {
  ScreenImage image;
  // Characters repeat after 256 cells and attributes after 251, so a pair of both comes back only
  // after 64256 cells. Cell 256 has character 0 again but attribute 5, and a cell drawn in the
  // wrong place shows.
  for (int cell = 0; cell < kScreenBytes / 2; ++cell) {
    image[2 * cell] = static_cast<std::uint8_t>(cell % 256);
    image[2 * cell + 1] = static_cast<std::uint8_t>(cell % 251);
  }
  return image;
}

bool SameModes(const termios& a, const termios& b) {
  // Compares the flag words and the two control characters that govern raw reads, field by field,
  // as padding or other entries in the structure are of no concern here.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

class TerminalFrontEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok()) << "no pseudo-terminal";
    // Read before a test creates its front end, so these are the modes that must come back.
    original_ = pty_.Modes();
    pty_.StartReading();
  }
  // What the terminal shows after everything written so far.
  test::TerminalModel Replayed() {
    // Starts from a blank model and replays the whole output, so calls do not affect one another.
    test::TerminalModel model(80, 25, ColourDialect::kXterm);
    model.Feed(pty_.Shown());
    return model;
  }

  Pty pty_;
  termios original_{};
};

TEST_F(TerminalFrontEndTest, TakesTheTerminalInRawModeAndGivesItBack) {
  {
    // The front end gets a duplicate, so pty_ keeps its own descriptor whatever happens to that
    // one. The block ends the front end's life before the modes are compared, which puts its
    // destructor after Close under test too.
    TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
    const termios raw = pty_.Modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    ASSERT_TRUE(pty_.WaitUntilShown(kTaken));
    EXPECT_TRUE(Replayed().alternateScreen());
    EXPECT_FALSE(Replayed().cursorVisible());
    frontEnd.Close("");
  }
  EXPECT_TRUE(SameModes(pty_.Modes(), original_));
  ASSERT_TRUE(pty_.WaitUntilShown(kGivenBack));
  EXPECT_FALSE(Replayed().alternateScreen());
  EXPECT_TRUE(Replayed().cursorVisible());
}

TEST_F(TerminalFrontEndTest, ShowsThePresentedScreenCellForCell) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  const ScreenImage image = SampleScreen();
  frontEnd.Present(image, true);
  ASSERT_TRUE(pty_.WaitUntilShown(Utf8Glyphs()[image[CellOffset(25, 80)]]));
  // Takes in the rest of the frame before it is replayed, since the text awaited above may arrive
  // ahead of the last bytes.
  pty_.StopReading();
  EXPECT_EQ(test::CompareWithImage(Replayed(), image, Cp437ToUnicode), "");
}

TEST_F(TerminalFrontEndTest, AFrameHeldBackIsShownBeforeTheNextWait) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  ScreenImage image = SampleScreen();
  frontEnd.Present(image, false);
  // Frames in quick succession may be held back; none may be lost.
  for (int step = 0; step < 5; ++step) {
    image[CellOffset(10, 10 + step)] = static_cast<std::uint8_t>('A' + step);
    frontEnd.Present(image, false);
  }
  // This call has to write out a frame that was held back, even though it returns at once without
  // a key. The comparison below then expects all five letters, A to E.
  EXPECT_EQ(frontEnd.PollKey(), std::nullopt);
  pty_.StopReading();
  EXPECT_EQ(test::CompareWithImage(Replayed(), image, Cp437ToUnicode), "");
}

TEST_F(TerminalFrontEndTest, KeysTypedAreDosKeys) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  EXPECT_EQ(frontEnd.PollKey(), std::nullopt);  // nothing typed: at once, no key
  // Up as an escape sequence, a UTF-8 letter, two control codes and Enter, in one write: the keys
  // must queue up and come out one per call. The letter arrives as its code page 437 byte, 0x84.
  pty_.Type("\x1b[A" "\xc3\xa4" "\x03\x1a\r");
  EXPECT_EQ(frontEnd.WaitKey(), (DosKey{0, scan::kUp}));
  EXPECT_EQ(frontEnd.WaitKey(), (DosKey{0x84, 0}));
  EXPECT_EQ(frontEnd.WaitKey(), (DosKey{3, 0}));   // Ctrl+C is a key, no signal
  EXPECT_EQ(frontEnd.WaitKey(), (DosKey{26, 0}));  // as Ctrl+Z
  EXPECT_EQ(frontEnd.WaitKey(), (DosKey{13, 0}));
}

TEST_F(TerminalFrontEndTest, ALoneEscIsTheEscKeyOnceNothingFollows) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  pty_.Type("\x1b");
  // Nothing follows, so the key is delivered once the 30 milliseconds set in kOptions have passed.
  EXPECT_EQ(frontEnd.WaitKey(), (DosKey{27, 0}));
  pty_.Type("\x1b");
  // Comes in a write of its own but within the wait, so the three bytes form one sequence, F3, and
  // not Esc followed by two letters.
  pty_.Type("OR");
  EXPECT_EQ(frontEnd.WaitKey(), (DosKey{0, scan::kF1 + 2}));
}

TEST_F(TerminalFrontEndTest, TheBeepIsTheBell) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  frontEnd.Beep();
  ASSERT_TRUE(pty_.WaitUntilShown("\a"));
  EXPECT_EQ(Replayed().bells(), 1);
}

TEST_F(TerminalFrontEndTest, TheErrorReportIsRepeatedAfterTheTerminalIsGivenBack) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  testing::internal::CaptureStderr();
  frontEnd.Close("Error 62 at pgm-ctr: 17");
  // The message goes to standard error with a line end added, apart from what is written to the
  // terminal.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error 62 at pgm-ctr: 17\n");
  EXPECT_TRUE(SameModes(pty_.Modes(), original_));
  frontEnd.Close("again");  // a second end does nothing
}

TEST_F(TerminalFrontEndTest, ATooSmallTerminalHoldsTheScreenUntilItIsEnlarged) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  pty_.Resize(60, 20);
  // The pty is not this process's controlling terminal, so changing its size sends no signal here
  // and the test sends SIGWINCH itself, after the new size is in place.
  kill(getpid(), SIGWINCH);
  // Present blocks until the window is large enough, so the user has to act from another thread.
  std::thread user([this] {
    const bool noticed = pty_.WaitUntilShown("Please enlarge the window.");
    EXPECT_TRUE(noticed);
    EXPECT_NE(pty_.Shown().find("this one has 60 \u00d7 20"), std::string::npos);
    pty_.Type("n");  // answers nothing: the user cannot see the question
    // Leaves time for the key to be read while the notice is still up, before the window grows.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty_.Resize(80, 25);
    kill(getpid(), SIGWINCH);
  });
  const ScreenImage image = SampleScreen();
  frontEnd.Present(image, true);  // returns once the terminal is large enough
  user.join();
  // The n typed under the notice must have been discarded, not kept as an answer to what is shown
  // now.
  EXPECT_EQ(frontEnd.PollKey(), std::nullopt);
  pty_.StopReading();
  EXPECT_EQ(test::CompareWithImage(Replayed(), image, Cp437ToUnicode), "");
}

// A death test: the program is killed from outside and must leave the
// terminal as it found it.
TEST(TerminalFrontEndDeathTest, ASignalFromOutsideGivesTheTerminalBack) {
  // No reader thread is started, as the death test creates a child process and threads do not mix
  // well with that. The output waits in the pty until it is read below.
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios original = pty.Modes();
  // The statement runs in a child process, which must die of SIGTERM itself and not exit normally.
  // The modes belong to the terminal and not to the process, so the parent can check them
  // afterwards.
  EXPECT_EXIT(
      {
        TerminalFrontEnd frontEnd(dup(pty.slave()), kOptions);
        raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(SameModes(pty.Modes(), original));
  std::string shown(4096, '\0');
  const ssize_t n = read(pty.master(), shown.data(), shown.size());
  ASSERT_GT(n, 0);
  shown.resize(static_cast<std::size_t>(n));
  EXPECT_NE(shown.find(kGivenBack), std::string::npos);
}

TEST(TerminalFrontEndOpenTest, NoTerminalIsAClearError) {
  const int notATerminal = open("/dev/null", O_RDWR | O_CLOEXEC);
  try {
    TerminalFrontEnd frontEnd(notATerminal, kOptions);
    FAIL() << "a front end on /dev/null";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Please start it from a terminal window."), std::string::npos);
  }
  // No destructor runs for an object whose constructor throws, so the constructor has to close the
  // descriptor itself; fcntl returns -1 for one that is no longer open.
  EXPECT_EQ(fcntl(notATerminal, F_GETFD), -1) << "the descriptor is closed";
}

}  // namespace
}  // namespace qel
