#include "platform/terminal/posix/terminal_front_end.h"
#include "platform/terminal/posix/terminal_environment.h"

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

#include "core/dos_text.h"
#include "core/format.h"
#include "payload/step_up_decoder.h"
#include "platform/console/console.h"
#include "platform/console/dos_keys.h"
#include "platform/run/machine.h"
#include "support/terminal_model.h"
#include "support/scratch_dir.h"
#include "tui/progress_box.h"

namespace qel {
namespace {

constexpr std::string_view kTaken = "\x1b[?1049h\x1b[?7l\x1b[?25l";
constexpr std::string_view kGivenBack = "\x1b[?1049l";

TerminalOptions Options() {
  TerminalOptions options;
  options.applicationName = "test program";
  return options;
}
const TerminalOptions kOptions = Options();

// A pseudo-terminal as the program's terminal; the test is the user at the
// other end, reading what is shown and typing, and the terminal answering
// the program's questions about its modes.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Resize(80, 25);
  }
  ~Pty() {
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
  void SetErase(char erase) const {
    termios modes = Modes();
    modes.c_cc[VERASE] = static_cast<cc_t>(erase);
    tcsetattr(slave_, TCSANOW, &modes);
  }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios Modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }

  // What the terminal answers to the questions about the modes (the last
  // one, 2004, asked), at once or after a while (a busy machine, a slow
  // line): as xterm has them by default, unless told otherwise; empty for a
  // terminal that does not answer.
  void AnswerModeQuestionsWith(std::string answers, std::chrono::milliseconds after = {}) {
    std::lock_guard lock(mutex_);
    modeAnswers_ = std::move(answers);
    answerDelay_ = after;
  }

  // What the program wrote, read by a thread so that a large frame never
  // blocks the program on a full pty buffer.
  void StartReading() {
    reading_ = true;
    reader_ = std::thread([this] {
      while (reading_) {
        {
          std::lock_guard lock(mutex_);
          if (answerDue_ && std::chrono::steady_clock::now() >= *answerDue_) {
            answerDue_.reset();
            Type(modeAnswers_);
          }
        }
        pollfd wait{master_, POLLIN, 0};
        if (poll(&wait, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::lock_guard lock(mutex_);
        shown_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at; (at = shown_.find(kLastModeQuestion, questionsSeen_)) != std::string::npos;) {
          questionsSeen_ = at + kLastModeQuestion.size();
          if (!modeAnswers_.empty()) answerDue_ = std::chrono::steady_clock::now() + answerDelay_;
        }
      }
    });
  }
  void StopReading() {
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

  // With the reading thread stopped: what the program has written by now,
  // read at once without waiting, added to what was shown.
  std::string ShownByNow() {
    for (;;) {
      pollfd wait{master_, POLLIN, 0};
      if (poll(&wait, 1, 0) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      shown_.append(buffer, static_cast<std::size_t>(n));
    }
    return Shown();
  }
  // Waits (up to a generous limit, never as a measure of speed) until the
  // program has written text (after the first `from` bytes shown).
  bool WaitUntilShown(std::string_view text, std::size_t from = 0) {
    for (int i = 0; i < 500; ++i) {
      if (Shown().find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  static constexpr std::string_view kLastModeQuestion = "\x1b[?2004$p";
  int master_ = -1;
  int slave_ = -1;
  std::string modeAnswers_ = "\x1b[?1007;1$y\x1b[?1036;2$y\x1b[?2004;2$y";
  std::size_t questionsSeen_ = 0;
  std::chrono::milliseconds answerDelay_{};
  std::optional<std::chrono::steady_clock::time_point> answerDue_;  // when the answers are typed
  std::thread reader_;
  std::atomic<bool> reading_{false};
  std::mutex mutex_;
  std::string shown_;
};

ScreenImage SampleScreen() {
  ScreenImage image;
  for (int cell = 0; cell < kScreenBytes / 2; ++cell) {
    image[2 * cell] = static_cast<std::uint8_t>(cell % 256);
    image[2 * cell + 1] = static_cast<std::uint8_t>(cell % 251);
  }
  return image;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

class TerminalFrontEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok()) << "no pseudo-terminal";
    original_ = pty_.Modes();
    pty_.StartReading();
  }
  // What the terminal shows after everything written so far.
  test::TerminalModel Replayed(int width = 80, int height = 25) {
    test::TerminalModel model(width, height, ColourDialect::kXterm);
    model.Feed(pty_.Shown());
    return model;
  }

  Pty pty_;
  termios original_{};
};


TEST_F(TerminalFrontEndTest, TakesTheTerminalInRawModeAndGivesItBack) {
  {
    TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
    const termios raw = pty_.Modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    ASSERT_TRUE(pty_.WaitUntilShown(kTaken));
    EXPECT_TRUE(Replayed().alternateScreen());
    EXPECT_FALSE(Replayed().cursorVisible());
    // The mouse wheel must not send arrow keys, which would beep at the menu;
    // Alt with a key comes as Esc and the key. Changed once the terminal has
    // said how it has them.
    ASSERT_TRUE(pty_.WaitUntilShown("\x1b[?2004h"));
    EXPECT_FALSE(Replayed().alternateScroll());
    EXPECT_TRUE(Replayed().metaSendsEscape());
    frontEnd.Close({});
  }
  EXPECT_TRUE(SameModes(pty_.Modes(), original_));
  ASSERT_TRUE(pty_.WaitUntilShown(kGivenBack));
  EXPECT_FALSE(Replayed().alternateScreen());
  EXPECT_TRUE(Replayed().cursorVisible());
  EXPECT_TRUE(Replayed().alternateScroll());
  EXPECT_FALSE(Replayed().metaSendsEscape());
  // Nothing is asked of a terminal that is large enough.
  EXPECT_TRUE(Replayed().resizeRequests().empty());
}

TEST_F(TerminalFrontEndTest, ShowsThePresentedScreenCellForCell) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  const ScreenImage image = SampleScreen();
  frontEnd.Present(image, true);
  ASSERT_TRUE(pty_.WaitUntilShown(Utf8Glyphs()[image[CellOffset(25, 80)]].bytes));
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
  EXPECT_EQ(frontEnd.PollKey(), std::nullopt);
  pty_.StopReading();
  EXPECT_EQ(test::CompareWithImage(Replayed(), image, Cp437ToUnicode), "");
}

TEST_F(TerminalFrontEndTest, KeysTypedAreDosKeys) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  EXPECT_EQ(frontEnd.PollKey(), std::nullopt);  // nothing typed: at once, no key
  pty_.Type("\x1b[A" "\xc3\xa4" "\x03\x1a\r\x1b" "1\n");
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{0, scan::kUp}));
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{0x84, 0}));
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kMayLeave), (DosKey{3, 0}));  // Ctrl+C is a key, no signal
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{26, 0}));  // as Ctrl+Z
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{13, 0}));
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{0, 120}));  // Alt+1
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{10, 0}));   // Ctrl+J
}

// Backspace is the key that sends the terminal's erase character; the other
// byte is Ctrl+Backspace.
TEST_F(TerminalFrontEndTest, BackspaceIsTheTerminalsEraseCharacter) {
  for (const char erase : {'\x7f', '\b'}) {
    pty_.SetErase(erase);
    TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
    pty_.Type(std::string(1, erase) + std::string(1, erase == '\b' ? '\x7f' : '\b'));
    EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{8, 0})) << int{erase};
    EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{127, 0})) << int{erase};
  }
}

TEST_F(TerminalFrontEndTest, ALoneEscIsTheEscKeyOnceNothingFollows) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  pty_.Type("\x1b");
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{27, 0}));
  pty_.Type("\x1b");
  pty_.Type("OR");
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{0, scan::kF1 + 2}));
}

TEST_F(TerminalFrontEndTest, TheBeepIsTheBell) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  frontEnd.Beep();
  ASSERT_TRUE(pty_.WaitUntilShown("\a"));
  EXPECT_EQ(Replayed().bells(), 1);
}

TEST_F(TerminalFrontEndTest, TheClosingMessageIsRepeatedAfterTheTerminalIsGivenBack) {
  {
    TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
    testing::internal::CaptureStderr();
    frontEnd.Close({"Error 62 at pgm-ctr: 17", true});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error 62 at pgm-ctr: 17\n");
    EXPECT_TRUE(SameModes(pty_.Modes(), original_));
    frontEnd.Close({"again", true});  // a second end does nothing
  }
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  testing::internal::CaptureStdout();
  frontEnd.Close({"All done.", false});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "All done.\n");
}

TEST_F(TerminalFrontEndTest, ALargerTerminalShowsTheScreenCentredOnBlack) {
  pty_.Resize(120, 40);
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  const ScreenImage image = SampleScreen();
  frontEnd.Present(image, true);
  ASSERT_TRUE(pty_.WaitUntilShown(Utf8Glyphs()[image[CellOffset(25, 80)]].bytes));
  // Resized, it stays centred.
  pty_.Resize(100, 31);
  kill(getpid(), SIGWINCH);
  EXPECT_EQ(frontEnd.PollKey(), std::nullopt);
  pty_.StopReading();
  const std::string shown = pty_.Shown();
  test::TerminalModel model(100, 31, ColourDialect::kXterm);
  model.Feed(shown.substr(shown.rfind("\x1b(B")));
  for (int row = 1; row <= 31; ++row) {
    for (int column = 1; column <= 100; ++column) {
      const int imageRow = row - 3, imageColumn = column - 10;
      const test::ModelCell& cell = model.At(row, column);
      if (imageRow >= 1 && imageRow <= kScreenRows && imageColumn >= 1 && imageColumn <= kScreenColumns) {
        ASSERT_EQ(cell.glyph, Cp437ToUnicode(image[CellOffset(imageRow, imageColumn)])) << row << ',' << column;
      } else {
        ASSERT_EQ(cell.glyph, U' ') << row << ',' << column;
        ASSERT_EQ(cell.background, 0) << row << ',' << column;
      }
    }
  }
}

// A terminal too small for the screen, and the user at it, who waits for the
// notice and then acts.
class TooSmallTerminalTest : public TerminalFrontEndTest {
 protected:
  void SetUp() override {
    TerminalFrontEndTest::SetUp();
    pty_.Resize(80, 24);
  }
  void TearDown() override {
    if (user_.joinable()) user_.join();
  }
  void Enlarge() {
    pty_.Resize(80, 25);
    kill(getpid(), SIGWINCH);
  }
  bool WaitUntilShownAfter(std::size_t from, std::string_view text) {
    for (int i = 0; i < 500; ++i) {
      if (pty_.Shown().find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The notice as the terminal shows it, its lines joined, holds text.
  bool WaitUntilNoticeSays(int width, int height, std::string_view text) {
    for (int i = 0; i < 500; ++i) {
      const std::string shown = pty_.Shown();
      const std::size_t start = shown.rfind("\x1b(B\x1b[0m\x1b[2J");
      if (start != std::string::npos) {
        test::TerminalModel model(width, height, ColourDialect::kXterm);
        model.Feed(shown.substr(start));
        std::string joined;
        for (int row = 1; row <= height; ++row) joined += model.RowText(row) + ' ';
        if (joined.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::thread user_;
};

TEST_F(TooSmallTerminalTest, ATerminalThatGrowsWhenAskedShowsTheScreenAtOnce) {
  user_ = std::thread([this] {
    EXPECT_TRUE(pty_.WaitUntilShown("\x1b[8;25;80t"));
    Enlarge();
  });
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  user_.join();
  const ScreenImage image = SampleScreen();
  frontEnd.Present(image, true);
  pty_.Type("k");
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kMayLeave), (DosKey{'k', 0}));
  pty_.StopReading();
  EXPECT_EQ(pty_.Shown().find("enlarge"), std::string::npos) << "a notice was shown";
  EXPECT_EQ(test::CompareWithImage(Replayed(), image, Cp437ToUnicode), "");
}

TEST_F(TooSmallTerminalTest, AWaitHoldsUntilTheTerminalIsEnlargedAndDropsWhatWasTyped) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  EXPECT_EQ(Replayed(80, 24).resizeRequests(), (std::vector<std::pair<int, int>>{{25, 80}}));
  user_ = std::thread([this] {
    ASSERT_TRUE(pty_.WaitUntilShown("Please enlarge the window."));
    EXPECT_NE(pty_.Shown().find("The test program needs a terminal of at least 80 \u00d7 25; this one has 80 \u00d7 24."),
              std::string::npos);
    pty_.Type("n\x1bq\x03");  // answers nothing; nor do the keys that leave where leaving is offered
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t before = pty_.Shown().size();
    Enlarge();
    ASSERT_TRUE(WaitUntilShownAfter(before, Utf8Glyphs()[SampleScreen()[CellOffset(25, 80)]].bytes));
    pty_.Type("y");
  });
  const ScreenImage image = SampleScreen();
  frontEnd.Present(image, true);
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{'y', 0}));
  user_.join();
  pty_.StopReading();
  EXPECT_EQ(test::CompareWithImage(Replayed(), image, Cp437ToUnicode), "");
}

TEST_F(TooSmallTerminalTest, EscQOrCtrlCAtTheNoticeLeaveAWaitThatMayBeLeft) {
  for (const std::string leave : {"\x1b", "q", "\x03"}) {
    TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
    const std::size_t before = pty_.Shown().size();
    user_ = std::thread([this, leave, before] {
      EXPECT_TRUE(WaitUntilShownAfter(before, "Please enlarge the window, or press Esc, q or Ctrl+C to leave."));
      pty_.Type("x\x1b[A");  // other keys, an arrow among them, do nothing
      pty_.Type(leave);
    });
    const ScreenImage image = SampleScreen();
    frontEnd.Present(image, true);
    EXPECT_EQ(frontEnd.WaitKey(KeyWait::kMayLeave), kBreakKey) << testing::PrintToString(leave);
    user_.join();
  }
}

// After the work the key only ends the run: any key at the notice is taken,
// an Esc alone once its wait is over, and the notice says so on its own line.
TEST_F(TooSmallTerminalTest, AfterTheWorkAnyKeyAtTheNoticeIsTheKeyThatEnds) {
  const struct {
    std::string typed;
    DosKey key;
  } cases[] = {{" ", DosKey{' ', 0}}, {"\x1b", DosKey{27, 0}}, {"\x1b[A", DosKey{0, scan::kUp}}, {"\x03", DosKey{3, 0}}};
  for (const auto& c : cases) {
    TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
    const std::size_t before = pty_.Shown().size();
    user_ = std::thread([this, &c, before] {
      EXPECT_TRUE(WaitUntilShownAfter(before, "The upgrade is over: press a key to end."));
      EXPECT_TRUE(WaitUntilNoticeSays(80, 24, "Please enlarge the window. The upgrade is over: press a key to end."));
      pty_.Type(c.typed);
    });
    frontEnd.Present(SampleScreen(), true);
    EXPECT_EQ(frontEnd.WaitKey(KeyWait::kEndsRun), c.key) << testing::PrintToString(c.typed);
    user_.join();
  }
}

TEST_F(TooSmallTerminalTest, WorkGoesOnUnseenAndTheNoticeSaysSo) {
  pty_.Resize(80, 25);
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  ScreenImage image = SampleScreen();
  frontEnd.Present(image, true);
  pty_.Type("a");
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kMayLeave), (DosKey{'a', 0}));
  pty_.Resize(70, 20);
  kill(getpid(), SIGWINCH);
  // Presents return at once; what is typed meanwhile is dropped.
  pty_.Type("b");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the key has arrived
  for (int step = 0; step < 3; ++step) {
    image[CellOffset(12, 40)] = static_cast<std::uint8_t>('0' + step);
    frontEnd.Present(image, true);
  }
  ASSERT_TRUE(WaitUntilNoticeSays(70, 20, "this one has 70 \u00d7 20. It goes on meanwhile; please enlarge the window to follow it."));
  Enlarge();
  frontEnd.Present(image, true);
  pty_.Type("c");
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{'c', 0}));
  pty_.StopReading();
  EXPECT_EQ(test::CompareWithImage(Replayed(), image, Cp437ToUnicode), "");
}

// A death test: the program is killed from outside and must leave the
// terminal as it found it.
TEST(TerminalFrontEndDeathTest, ASignalFromOutsideGivesTheTerminalBack) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios original = pty.Modes();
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

TEST(TerminalFrontEndOpenTest, ATerminalThatCannotPlaceItsCursorIsRefusedBeforeItIsTouched) {
  TerminalOptions options = ChooseTerminalOptions(Charset::kUtf8, "dumb", false);
  options.applicationName = "test program";
  try {
    OpenTerminalFrontEnd(options);
    FAIL() << "a front end on a dumb terminal";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The test program needs a terminal that can place its cursor, which this one (TERM=dumb) "
              "cannot. Please start it in a terminal window such as xterm, or set TERM to the type of "
              "your terminal.");
  }
}

TEST(TerminalFrontEndOpenTest, NoTerminalIsAClearError) {
  const int notATerminal = open("/dev/null", O_RDWR | O_CLOEXEC);
  try {
    TerminalFrontEnd frontEnd(notATerminal, kOptions);
    FAIL() << "a front end on /dev/null";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Please start it from a terminal window."), std::string::npos);
  }
  EXPECT_EQ(fcntl(notATerminal, F_GETFD), -1) << "the descriptor is closed";
}


// The frames of a run as the user sees them while the program works on
// between them: each due frame reaches the terminal when its time comes,
// whole, without waiting for the next draw.
class FramesTest : public TerminalFrontEndTest {
 protected:
  // What the terminal shows now, after the program has worked on for a while
  // (far longer than a frame's 16 ms) without drawing anything.
  test::TerminalModel AfterWorkingFor(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return Replayed();
  }
  static ScreenImage Blank() {
    ScreenImage image;
    for (int offset = 0; offset < kScreenBytes; offset += 2) {
      image[offset] = ' ';
      image[offset + 1] = 0x1E;
    }
    return image;
  }
};

TEST_F(FramesTest, AFrameHeldBackIsShownWhenItsTimeComesWithoutAnotherDraw) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  ScreenImage image = Blank();
  frontEnd.Present(image, true);
  image[CellOffset(12, 40)] = 'A';
  frontEnd.Present(image, false);  // right after the frame before: held back
  // The program works on and draws nothing more.
  EXPECT_EQ(test::CompareWithImage(AfterWorkingFor(300), image, Cp437ToUnicode), "");
}

TEST_F(FramesTest, TheScreenPutBackAfterAQuestionIsShownBeforeTheWorkThatFollows) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  MachineScope scope(frontEnd);
  const ScreenImage before = SampleScreen();
  WriteScreenImage(before);
  ScreenImage question = before;
  for (int column = 7; column <= 74; ++column) question[CellOffset(12, column)] = '#';
  WriteScreenImage(question);
  pty_.Type("y");
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kMayLeave), (DosKey{'y', 0}));
  pty_.StopReading();
  // The answer echoed and the box gone, within one frame's time.
  question[CellOffset(15, 40)] = 'y';
  WriteScreenImage(question);
  WriteScreenImage(before);
  // Slow writes follow, and the screen must already be the one before the
  // question: what the terminal has by now, read at once.
  test::TerminalModel model(80, 25, ColourDialect::kXterm);
  model.Feed(pty_.ShownByNow());
  EXPECT_EQ(test::CompareWithImage(model, before, Cp437ToUnicode), "");
  frontEnd.Close({});
}

TEST_F(FramesTest, TheLastPercentageIsShownBeforeTheBoxGoes) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  MachineScope scope(frontEnd);
  const ScreenImage before = Blank();
  WriteScreenImage(before);
  WriteScreenByte(CellOffset(14, 30), 'B');  // the box, which the percentages leave alone
  // A decode of an exact multiple of the block size: its last block is 100 %,
  // drawn right before the box is taken away, far within a frame's time.
  for (int percent = 0; percent <= 100; ++percent) {
    SetCursor(15, 31);
    const std::string cells = std::to_string(percent);
    PrintText(std::string(3 - cells.size(), ' ') + cells);
  }
  WriteScreenImage(before);
  pty_.StopReading();
  EXPECT_EQ(test::CompareWithImage(Replayed(), before, Cp437ToUnicode), "") << "the box did not go";
  // The terminal as it stood just before the box went: the box's cell is
  // drawn again only when it goes.
  const std::string shown = pty_.Shown();
  const std::size_t boxGoes = shown.rfind(CursorTo(14, 30));
  ASSERT_NE(boxGoes, std::string::npos);
  test::TerminalModel model(80, 25, ColourDialect::kXterm);
  model.Feed(shown.substr(0, boxGoes));
  EXPECT_EQ(model.RowText(14), std::string(29, ' ') + "B");
  EXPECT_EQ(model.RowText(15), std::string(30, ' ') + "100");
  frontEnd.Close({});
}

// The real decoder with the installer's progress box, on the terminal. The
// step-up file is an exact multiple of the block size, so that its last block
// is 100 %, drawn right before the box is taken away, far within a frame's time.
TEST_F(FramesTest, TheDecodersLastFrameShowsOneHundredPercentBeforeTheBoxGoes) {
  const test::ScratchDir directory;
  test::WriteHostFile(directory.path() / "qel62pls.cod", std::string(48 * kDecodeBlockBytes, '\x5a'));
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  MachineScope scope(frontEnd);
  const ScreenImage before = Blank();
  WriteScreenImage(before);
  DecodeStepUpFile("qel62pls.cod", "qel62pls.zip", {ShowProgressBox, ShowPercentDone, RemoveProgressBox});
  pty_.StopReading();
  EXPECT_EQ(test::CompareWithImage(Replayed(), before, Cp437ToUnicode), "") << "the box did not go";
  // The terminal as it stood just before the box went: the box's top row is
  // drawn only when the box comes and when it goes.
  const std::string shown = pty_.Shown();
  const std::size_t boxGoes = shown.rfind("\x1b[12;");
  ASSERT_NE(boxGoes, std::string::npos);
  test::TerminalModel model(80, 25, ColourDialect::kXterm);
  model.Feed(shown.substr(0, boxGoes));
  EXPECT_NE(model.RowText(12 + 1).find("Decoding Step-Up File..."), std::string::npos) << model.RowText(13);
  EXPECT_NE(model.RowText(15).find("100 % done"), std::string::npos) << model.RowText(15);
  frontEnd.Close({});
}

TEST_F(FramesTest, AResizeWhileTheProgramWorksRedrawsTheScreenAtOnce) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  const ScreenImage image = SampleScreen();
  frontEnd.Present(image, true);
  ASSERT_TRUE(pty_.WaitUntilShown(Utf8Glyphs()[image[CellOffset(25, 80)]].bytes));
  const std::size_t before = pty_.Shown().size();
  pty_.Resize(100, 31);
  kill(getpid(), SIGWINCH);
  // No present, no key read: the front end's own thread draws.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string shown = pty_.Shown();
  const std::size_t redraw = shown.find("\x1b(B", before);
  ASSERT_NE(redraw, std::string::npos) << "nothing drawn after the resize";
  test::TerminalModel model(100, 31, ColourDialect::kXterm);
  model.Feed(shown.substr(redraw));
  EXPECT_EQ(model.At(4, 11).glyph, Cp437ToUnicode(image[CellOffset(1, 1)]));
  EXPECT_EQ(model.At(28, 90).glyph, Cp437ToUnicode(image[CellOffset(25, 80)]));
  frontEnd.Close({});
}

TEST_F(FramesTest, AContinueWithoutAStopTakesNothingAgain) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  frontEnd.Present(SampleScreen(), true);
  ASSERT_TRUE(pty_.WaitUntilShown(kTaken));
  kill(getpid(), SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string shown = pty_.Shown();
  EXPECT_EQ(shown.find("\x1b[?1049h", shown.find("\x1b[?1049h") + 1), std::string::npos)
      << "the alternate screen was entered again";
  frontEnd.Close({});
}

TEST_F(TerminalFrontEndTest, ExactColoursAreTheDosRgbValuesWhereTheTerminalHasThem) {
  TerminalOptions options = kOptions;
  options.colours = ColourDialect::kTrueColour;
  TerminalFrontEnd frontEnd(dup(pty_.slave()), options);
  ScreenImage image = SampleScreen();
  image[CellOffset(21, 45)] = '1';
  image[CellOffset(21, 45) + 1] = MakeAttribute(14, 1);  // "Your choice: 1", bright yellow on blue
  frontEnd.Present(image, true);
  ASSERT_TRUE(pty_.WaitUntilShown(Utf8Glyphs()[image[CellOffset(25, 80)]].bytes));
  pty_.StopReading();
  const std::string shown = pty_.Shown();
  EXPECT_NE(shown.find("38;2;255;255;85"), std::string::npos);
  EXPECT_NE(shown.find("48;2;0;0;170"), std::string::npos);
  EXPECT_EQ(shown.find("\x1b[93"), std::string::npos) << "a colour of the user's palette";
  EXPECT_EQ(test::CompareWithImage(Replayed(), image, Cp437ToUnicode), "");
}

TEST_F(TerminalFrontEndTest, APasteIsOneRefusedKey) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  ASSERT_TRUE(pty_.WaitUntilShown("\x1b[?2004h"));
  EXPECT_TRUE(Replayed().bracketedPaste());
  pty_.Type("\x1b[200~" + std::string(1120, '1') + "\r1\ry\r\x1b[201~");
  pty_.Type("x");
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kMayLeave), (DosKey{'x', 0}));
  EXPECT_EQ(frontEnd.PollKey(), std::nullopt);
  frontEnd.Close({});
  pty_.StopReading();
  EXPECT_EQ(Replayed().bells(), 1);
  EXPECT_FALSE(Replayed().bracketedPaste());
}

// A terminal that keeps no saved modes: each mode ends as the terminal said
// it had it. One it says nothing of is not touched; bracketed paste, which a
// shell turns off before it runs a command, is then taken to be off.
TEST_F(TerminalFrontEndTest, ModesAreSetBackAsTheTerminalReportedThem) {
  const struct {
    const char* answers;
    bool alternateScroll, metaSendsEscape, bracketedPaste;  // as the terminal had them
    bool duringAlternateScroll, duringMetaSendsEscape, duringBracketedPaste;
  } cases[] = {
      {"\x1b[?1007;1$y\x1b[?1036;2$y\x1b[?2004;2$y", true, false, false, false, true, true},
      {"\x1b[?1007;2$y\x1b[?1036;1$y\x1b[?2004;1$y", false, true, true, false, true, true},
      // Modes the terminal does not know, or has for good: not touched.
      {"\x1b[?1007;0$y\x1b[?1036;4$y\x1b[?2004;0$y", true, true, false, true, true, false},
      // No answer at all; only the attributes answered (tmux, GNU screen).
      {"", true, true, false, true, true, true},
      {"\x1b[?1;2c", true, true, false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.answers)));
    pty_.AnswerModeQuestionsWith(c.answers);
    const std::size_t start = pty_.Shown().size();
    test::TerminalModel model(80, 25, ColourDialect::kXterm);
    model.ForgetSavedModes();
    // The terminal as it was before the start.
    model.Feed(std::string(c.alternateScroll ? "\x1b[?1007h" : "\x1b[?1007l") +
               (c.metaSendsEscape ? "\x1b[?1036h" : "\x1b[?1036l") +
               (c.bracketedPaste ? "\x1b[?2004h" : "\x1b[?2004l"));
    {
      TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
      frontEnd.Present(SampleScreen(), true);
      pty_.Type("k");
      EXPECT_EQ(frontEnd.WaitKey(KeyWait::kKeyOnly), (DosKey{'k', 0}));
      // The screen, drawn after the modes are changed.
      ASSERT_TRUE(pty_.WaitUntilShown(Utf8Glyphs()[SampleScreen()[CellOffset(25, 80)]].bytes, start));
      const std::string during = pty_.Shown().substr(start);
      test::TerminalModel running = model;
      running.Feed(during);
      EXPECT_EQ(running.alternateScroll(), c.duringAlternateScroll);
      EXPECT_EQ(running.metaSendsEscape(), c.duringMetaSendsEscape);
      EXPECT_EQ(running.bracketedPaste(), c.duringBracketedPaste);
      frontEnd.Close({});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    model.Feed(pty_.Shown().substr(start));
    EXPECT_EQ(model.modeRequests(), (std::vector<int>{1007, 1036, 2004}));
    EXPECT_EQ(model.attributeQuestions(), 1);
    EXPECT_EQ(model.alternateScroll(), c.alternateScroll);
    EXPECT_EQ(model.metaSendsEscape(), c.metaSendsEscape);
    EXPECT_EQ(model.bracketedPaste(), c.bracketedPaste);
  }
}

// A run that ends right after its start, on a terminal whose answers come
// late (a busy machine): the answers are read before the terminal is given
// back, so that its echo never prints them on the user's screen ("^[[?1;2c")
// and the shell never reads them.
TEST_F(TerminalFrontEndTest, ALateAnswerIsReadBeforeTheTerminalIsGivenBack) {
  pty_.AnswerModeQuestionsWith("\x1b[?1007;1$y\x1b[?1036;2$y\x1b[?2004;2$y\x1b[?1;2c",
                               std::chrono::milliseconds(250));
  {
    TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
    frontEnd.Close({"Error 62 at pgm-ctr: 17", true});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  pty_.StopReading();
  EXPECT_EQ(pty_.Shown().find("^["), std::string::npos) << testing::PrintToString(pty_.Shown());
  pollfd left{pty_.slave(), POLLIN, 0};
  EXPECT_EQ(poll(&left, 1, 0), 0) << "the answer was left for the shell to read";
}

TEST_F(TerminalFrontEndTest, ClosingLinesAreBrokenAtBlanksToTheWindowsWidth) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  testing::internal::CaptureStdout();
  frontEnd.Close({"Your QEL was upgraded to the plus version. Thank you very much for registering !!", false});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Your QEL was upgraded to the plus version. Thank you very much for\nregistering !!\n");
}

// GNU screen by default, or a terminal without smcup: one screen only.
TEST_F(TerminalFrontEndTest, WithoutAnAlternateScreenTheEndClearsItToTheDefaultColours) {
  TerminalOptions options = kOptions;
  options.noAlternateScreen = true;
  TerminalFrontEnd frontEnd(dup(pty_.slave()), options);
  frontEnd.Present(SampleScreen(), true);
  ASSERT_TRUE(pty_.WaitUntilShown(Utf8Glyphs()[SampleScreen()[CellOffset(25, 80)]].bytes));
  testing::internal::CaptureStderr();
  frontEnd.Close({"Error 75 at pgm-ctr: 1270", true});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error 75 at pgm-ctr: 1270\n");
  pty_.StopReading();
  const std::string shown = pty_.Shown();
  const std::size_t clear = shown.rfind("\x1b[H\x1b[2J");
  ASSERT_NE(clear, std::string::npos) << "the screen was not cleared";
  EXPECT_GT(clear, shown.rfind("\x1b[0m")) << "cleared in the program's colours";
  test::TerminalModel model(80, 25, ColourDialect::kXterm);
  model.Feed(shown);
  for (const int row : {1, 12, 25}) {
    EXPECT_EQ(model.RowText(row), "") << row;
    EXPECT_EQ(model.At(row, 80).background, -1) << row;
  }
}

TEST_F(TooSmallTerminalTest, AfterTheLeaveKeyTheNoticeIsNotDrawnAgain) {
  TerminalFrontEnd frontEnd(dup(pty_.slave()), kOptions);
  MachineScope scope(frontEnd);
  user_ = std::thread([this] {
    EXPECT_TRUE(pty_.WaitUntilShown("to leave."));
    pty_.Type("\x1b");
  });
  WriteScreenImage(SampleScreen());
  EXPECT_EQ(frontEnd.WaitKey(KeyWait::kMayLeave), kBreakKey);
  user_.join();
  const std::size_t before = pty_.Shown().size();
  // The program ends as choice 2 does: the screen cleared in 7 on 0.
  SetColour(7, 0);
  ClearScreen();
  PresentScreen(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pty_.Shown().find("meanwhile", before), std::string::npos) << "the notice was drawn again";
  frontEnd.Close({});
}

}  // namespace
}  // namespace qel
