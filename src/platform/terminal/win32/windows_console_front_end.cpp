#include "platform/terminal/win32/windows_console_front_end.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dos_text.h"
#include "core/win32/wide_text.h"
#include "platform/console/size_notice.h"
#include "platform/terminal/closing_lines.h"
#include "platform/terminal/win32/console_keys.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// DOS text mode blinks at about two cycles a second.
constexpr auto kBlinkHalfPeriod = std::chrono::milliseconds(267);
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
constexpr std::uint8_t kBlinkBit = 0x80;
// How often a wait for a key looks at the window: a console need not report
// a window that changes while its buffer keeps its size.
constexpr auto kWindowLookInterval = std::chrono::milliseconds(100);
// How long a read waits for the rest of what came with its first record (no
// typist makes three keys in this time), and how soon after a paste's read
// the next one must follow to be more of the same paste.
constexpr DWORD kBurstGatherMilliseconds = 10;
constexpr auto kPasteContinues = std::chrono::milliseconds(100);

HANDLE OpenConsoleHandle(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// What the console was like before the program took it.
struct SavedConsole {
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
  CONSOLE_CURSOR_INFO cursor{};
  WORD attributes = 0x07;  // the colours of its text, which the size notice takes
};

class WindowsConsoleFrontEnd final : public FrontEnd {
 public:
  WindowsConsoleFrontEnd(HANDLE input, HANDLE output, HANDLE screen, const SavedConsole& saved,
                         std::string_view applicationName)
      : input_(input), output_(output), screen_(screen), saved_(saved), applicationName_(applicationName) {}
  ~WindowsConsoleFrontEnd() override { Close({}); }

  void Present(const ScreenImage& image, bool urgent) override {
    image_ = &image;
    dirty_ = true;
    if (!urgent && Clock::now() - lastFrame_ < kFrameInterval) return;
    // The notice tells of work going on only once the start is over: until the
    // first wait the program only draws its first screen.
    if (!Refresh(waitedForKey_ && !leaving_ ? std::optional(NoticeKind::kWorking) : std::nullopt)) {
      lastFrame_ = Clock::now();
      DropTypedKeys();
    }
  }

  std::optional<DosKey> PollKey() override {
    ReadWaitingEvents();
    if (!Refresh(NoticeKind::kWorking)) {
      keys_.clear();
      return std::nullopt;
    }
    return TakeKey();
  }

  DosKey WaitKey(KeyWait wait) override {
    waitedForKey_ = true;
    const bool mayLeave = wait == KeyWait::kMayLeave;
    const bool endsRun = wait == KeyWait::kEndsRun;
    const NoticeKind notice = mayLeave ? NoticeKind::kMayLeave
                              : endsRun ? NoticeKind::kWorkDone
                                        : NoticeKind::kWaitingForKey;
    for (;;) {
      ReadWaitingEvents();
      if (!Refresh(notice)) {
        // Keys typed at the notice would answer a screen the user cannot see;
        // only after the work does a key answer nothing but the end.
        if (endsRun && !keys_.empty()) {
          leaving_ = true;
          const DosKey key = keys_.front();
          keys_.clear();
          return key;
        }
        const bool leave = mayLeave && std::any_of(keys_.begin(), keys_.end(), IsNoticeLeaveKey);
        keys_.clear();
        if (leave) {
          leaving_ = true;
          return kBreakKey;
        }
      } else if (std::optional<DosKey> key = TakeKey()) {
        ShowBlinkingCells(true);
        return *key;
      }
      auto timeout = kWindowLookInterval;
      const bool blinks = !noticeUp_ && HasBlinkingCells();
      if (blinks) {
        timeout = std::min(timeout, std::chrono::duration_cast<std::chrono::milliseconds>(nextBlink_ - Clock::now()));
      }
      WaitForSingleObject(input_, static_cast<DWORD>(std::max<std::int64_t>(0, timeout.count())));
      if (blinks && Clock::now() >= nextBlink_) ShowBlinkingCells(!blinkShown_);
    }
  }

  void Beep() override { ::Beep(1000, 11); }

  void Close(const ClosingMessage& message) override {
    if (closed_) return;
    closed_ = true;
    SetConsoleActiveScreenBuffer(output_);
    CloseHandle(screen_);
    SetConsoleMode(input_, saved_.inputMode);
    SetConsoleMode(output_, saved_.outputMode);
    SetConsoleCursorInfo(output_, &saved_.cursor);
    SetConsoleCP(saved_.inputCodePage);
    SetConsoleOutputCP(saved_.outputCodePage);
    if (!message.text.empty()) {
      const std::wstring text = win32::Utf8ToWide(ClosingLinesForConsole(message.text, output_) + "\n");
      DWORD written = 0;
      WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    CloseHandle(input_);
    CloseHandle(output_);
  }

 private:
  bool HasBlinkingCells() const {
    if (image_ == nullptr) return false;
    for (int offset = 1; offset < kScreenBytes; offset += 2) {
      if (((*image_)[offset] & kBlinkBit) != 0) return true;
    }
    return false;
  }

  void ShowBlinkingCells(bool shown) {
    nextBlink_ = Clock::now() + kBlinkHalfPeriod;
    if (blinkShown_ == shown) return;
    blinkShown_ = shown;
    dirty_ = true;
    Refresh(std::nullopt);
  }

  int WindowWidth() const { return window_.Right - window_.Left + 1; }
  int WindowHeight() const { return window_.Bottom - window_.Top + 1; }
  bool LargeEnough() const { return WindowWidth() >= kScreenColumns && WindowHeight() >= kScreenRows; }

  // The window as the console has it now; looked at once a frame at most,
  // unless the console reported a change. A window that changed is cleared
  // before anything is drawn in it again.
  void LookAtWindow() {
    const Clock::time_point now = Clock::now();
    if (looked_ && !resized_ && now - lastLook_ < kFrameInterval) return;
    looked_ = true;
    resized_ = false;
    lastLook_ = now;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) {
      // A console that tells no size is taken to fit the screen.
      info.srWindow = SMALL_RECT{0, 0, kScreenColumns - 1, kScreenRows - 1};
      info.dwSize = COORD{kScreenColumns, kScreenRows};
    }
    const SMALL_RECT window = info.srWindow;
    buffer_ = info.dwSize;
    if (window.Left != window_.Left || window.Top != window_.Top || window.Right != window_.Right ||
        window.Bottom != window_.Bottom) {
      window_ = window;
      cleared_ = false;
      noticeText_.clear();
    }
  }

  void ClearBuffer(WORD attributes) {
    const DWORD cells = static_cast<DWORD>(buffer_.X) * static_cast<DWORD>(buffer_.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(screen_, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(screen_, attributes, cells, COORD{0, 0}, &done);
    drawnValid_ = false;
  }

  // The screen when the window is large enough for it, else the notice of
  // the given kind (none: whatever stands stays). False when the window is
  // too small.
  bool Refresh(std::optional<NoticeKind> notice) {
    LookAtWindow();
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
      cleared_ = false;
      keys_.clear();
      dirty_ = image_ != nullptr;
    }
    if (dirty_) Draw();
    return true;
  }

  // The notice from the window's first row, in the colours the console's text
  // had before the program started.
  void ShowNotice(NoticeKind kind) {
    const std::string text = SizeNoticeText(applicationName_, kind, WindowWidth(), WindowHeight(), "\u00d7");
    if (noticeUp_ && text == noticeText_) return;
    ClearBuffer(saved_.attributes);
    cleared_ = false;  // the screen clears to black again
    const std::vector<std::string> lines = SizeNoticeLines(text, WindowWidth(), WindowHeight());
    for (std::size_t row = 0; row < lines.size(); ++row) {
      const std::wstring line = win32::Utf8ToWide(lines[row]);
      DWORD written = 0;
      WriteConsoleOutputCharacterW(screen_, line.data(), static_cast<DWORD>(line.size()),
                                   COORD{window_.Left, static_cast<SHORT>(window_.Top + static_cast<SHORT>(row))},
                                   &written);
    }
    noticeUp_ = true;
    noticeText_ = text;
  }

  // Where the 80 x 25 image stands: the middle of the window.
  SMALL_RECT Placement() {
    if (!cleared_) {
      cleared_ = true;
      ClearBuffer(0);
    }
    const auto left = static_cast<SHORT>(window_.Left + std::max(0, (WindowWidth() - kScreenColumns) / 2));
    const auto top = static_cast<SHORT>(window_.Top + std::max(0, (WindowHeight() - kScreenRows) / 2));
    return SMALL_RECT{left, top, static_cast<SHORT>(left + kScreenColumns - 1),
                      static_cast<SHORT>(top + kScreenRows - 1)};
  }

  // Keys typed while nothing could be shown are dropped.
  void DropTypedKeys() {
    ReadWaitingEvents();
    keys_.clear();
  }

  void Draw() {
    dirty_ = false;
    if (image_ == nullptr) return;
    lastFrame_ = Clock::now();
    std::array<CHAR_INFO, kScreenRows * kScreenColumns> cells{};
    for (int cell = 0; cell < kScreenRows * kScreenColumns; ++cell) {
      const std::uint8_t character = (*image_)[cell * 2];
      std::uint8_t attribute = (*image_)[cell * 2 + 1];
      if ((attribute & kBlinkBit) != 0) {
        attribute &= static_cast<std::uint8_t>(~kBlinkBit);
        // Hidden: the foreground takes the background's colour.
        if (!blinkShown_) attribute = static_cast<std::uint8_t>((attribute & 0x70) | (attribute >> 4));
      }
      cells[cell].Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(character));
      cells[cell].Attributes = attribute;
    }
    SMALL_RECT region = Placement();
    const bool same = drawnValid_ && std::equal(cells.begin(), cells.end(), drawn_.begin(), [](auto& a, auto& b) {
      return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
    });
    if (same) return;
    WriteConsoleOutputW(screen_, cells.data(), COORD{kScreenColumns, kScreenRows}, COORD{0, 0}, &region);
    drawn_ = cells;
    drawnValid_ = true;
  }

  // Everything waiting is read in one go, and what comes within a moment
  // with it: a paste reaches the queue as a burst, perhaps in pieces, and
  // is told from typing as a whole (console_keys.h).
  void ReadWaitingEvents() {
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &count) || count == 0) return;
    Sleep(kBurstGatherMilliseconds);
    std::vector<windows_console::ConsoleKeyEvent> events;
    while (GetNumberOfConsoleInputEvents(input_, &count) && count > 0) {
      std::array<INPUT_RECORD, 64> records{};
      DWORD read = 0;
      if (!ReadConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &read)) break;
      for (DWORD i = 0; i < read; ++i) {
        const INPUT_RECORD& record = records[i];
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
          resized_ = true;
          dirty_ = image_ != nullptr;
        }
        if (record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        events.push_back({key.bKeyDown != 0, key.wVirtualKeyCode, key.wVirtualScanCode,
                          static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState, key.wRepeatCount});
      }
    }
    if (events.empty()) return;
    const Clock::time_point now = Clock::now();
    const bool continuesPaste = lastPaste_ && now - *lastPaste_ < kPasteContinues;
    const windows_console::ConsoleRead taken = windows_console::KeysOfConsoleRead(events, continuesPaste);
    if (taken.pasted) lastPaste_ = now;
    // One paste, one refused key, as in a terminal.
    for (int paste = 0; paste < taken.pastes; ++paste) Beep();
    keys_.insert(keys_.end(), taken.keys.begin(), taken.keys.end());
  }

  std::optional<DosKey> TakeKey() {
    if (keys_.empty()) return std::nullopt;
    const DosKey key = keys_.front();
    keys_.pop_front();
    return key;
  }

  HANDLE input_;
  HANDLE output_;
  HANDLE screen_;
  SavedConsole saved_;
  std::string applicationName_;
  const ScreenImage* image_ = nullptr;
  bool dirty_ = false;
  bool closed_ = false;
  bool blinkShown_ = true;
  bool drawnValid_ = false;
  bool cleared_ = false;     // the buffer was cleared to black for the screen in this window
  bool looked_ = false;      // the window was looked at once
  bool resized_ = false;     // the console reported a change of size
  bool noticeUp_ = false;    // the size notice stands instead of the screen
  bool waitedForKey_ = false;
  bool leaving_ = false;     // the leave key was pressed at the notice
  std::string noticeText_;
  SMALL_RECT window_{};
  COORD buffer_{};
  Clock::time_point lastLook_{};
  std::array<CHAR_INFO, kScreenRows * kScreenColumns> drawn_{};
  std::deque<DosKey> keys_;
  Clock::time_point lastFrame_{};
  Clock::time_point nextBlink_ = Clock::now();
  std::optional<Clock::time_point> lastPaste_;  // when the last read that was a paste came
};

}  // namespace

std::string ClosingLinesForConsole(std::string_view text, HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return std::string(text);
  // A console moves to the next line as soon as a line's last column is
  // written, so that a line as wide as the window would be followed by an
  // empty one: the lines stay a column narrower.
  const int width = std::min<int>(info.srWindow.Right - info.srWindow.Left + 1, info.dwSize.X);
  return WrapAtBlanks(text, width - 1);
}

std::unique_ptr<FrontEnd> OpenWindowsConsoleFrontEnd(std::string_view applicationName) {
  HANDLE input = OpenConsoleHandle(L"CONIN$");
  HANDLE output = OpenConsoleHandle(L"CONOUT$");
  SavedConsole saved;
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved.inputMode) ||
      !GetConsoleMode(output, &saved.outputMode)) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    throw std::runtime_error("the installer needs a console window; start it from a command prompt");
  }
  saved.inputCodePage = GetConsoleCP();
  saved.outputCodePage = GetConsoleOutputCP();
  GetConsoleCursorInfo(output, &saved.cursor);
  CONSOLE_SCREEN_BUFFER_INFO shown{};
  if (GetConsoleScreenBufferInfo(output, &shown)) saved.attributes = shown.wAttributes;
  // A screen buffer of its own: the console's own buffer, and what it shows,
  // stay untouched under it.
  HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE || !SetConsoleActiveScreenBuffer(screen)) {
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    CloseHandle(input);
    CloseHandle(output);
    throw std::runtime_error("the console gives the installer no screen of its own; start it from a command prompt");
  }
  // Keys come one by one, Ctrl+C among them; a changed window size is reported.
  SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  const CONSOLE_CURSOR_INFO hidden{saved.cursor.dwSize != 0 ? saved.cursor.dwSize : 25, FALSE};
  SetConsoleCursorInfo(screen, &hidden);
  return std::make_unique<WindowsConsoleFrontEnd>(input, output, screen, saved, applicationName);
}

}  // namespace qel
