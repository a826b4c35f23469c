/*
 * Keeps a private console screen buffer in step with an 80 x 25 DOS image and hands out typed keys
 * in order. Present only remembers the image and marks it dirty; the drawing happens there or at
 * the next PollKey, WaitKey or Close. Draw turns the image into console cells, lets Placement find
 * their position, and writes them only if they differ from the last ones written. Both key calls
 * draw what is pending, move waiting console events into a queue and take its front; blinking
 * advances only inside WaitKey. The state has no lock, so calls must not overlap.
 */
#include "platform/windows_console/windows_console_front_end.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>

#include "core/dos_text.h"
#include "platform/windows_console/console_keys.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// DOS text mode blinks at about two cycles a second.
constexpr auto kBlinkHalfPeriod = std::chrono::milliseconds(267);
// A Present that is not urgent and comes within 16 ms of the last draw stays pending, which caps
// such drawing at about 60 frames a second.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
constexpr std::uint8_t kBlinkBit = 0x80;

// CONIN$ and CONOUT$ name the console itself, whatever the standard handles point to. Failure is
// INVALID_HANDLE_VALUE, not null, and callers must test for that.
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
};

class WindowsConsoleFrontEnd final : public FrontEnd {
 public:
  // Takes ownership of all three handles; Close releases them.
  WindowsConsoleFrontEnd(HANDLE input, HANDLE output, HANDLE screen, const SavedConsole& saved)
      : input_(input), output_(output), screen_(screen), saved_(saved) {}
  ~WindowsConsoleFrontEnd() override { Close({}); }

  void Present(const ScreenImage& image, bool urgent) override {
    // Only the address is kept, so the image must outlive every later draw, including the one in
    // Close.
    image_ = &image;
    dirty_ = true;
    if (urgent || Clock::now() - lastFrame_ >= kFrameInterval) Draw();
  }

  std::optional<DosKey> PollKey() override {
    if (dirty_) Draw();
    ReadWaitingEvents();
    return TakeKey();
  }

  DosKey WaitKey(KeyWait) override {
    for (;;) {
      if (dirty_) Draw();
      ReadWaitingEvents();
      if (std::optional<DosKey> key = TakeKey()) {
        // A key may arrive in the hidden half of a blink. Showing the cells first keeps their text
        // from staying invisible while the program works on the key.
        ShowBlinkingCells(true);
        return *key;
      }
      DWORD timeout = INFINITE;
      if (HasBlinkingCells()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextBlink_ - Clock::now());
        // A deadline already past gives a negative number. Without the clamp, -5 would become
        // 4294967291 as a DWORD, a wait of about 49 days.
        timeout = static_cast<DWORD>(std::max<std::int64_t>(0, left.count()));
      }
      if (WaitForSingleObject(input_, timeout) == WAIT_TIMEOUT) {
        ShowBlinkingCells(!blinkShown_);
      }
    }
  }

  void Beep() override { ::Beep(1000, 11); }

  void Close(const ClosingMessage& message) override {
    // The destructor calls Close again after an explicit one; the flag keeps the handles from
    // being closed twice.
    if (closed_) return;
    closed_ = true;
    if (dirty_) Draw();
    SetConsoleActiveScreenBuffer(output_);
    CloseHandle(screen_);
    SetConsoleMode(input_, saved_.inputMode);
    SetConsoleMode(output_, saved_.outputMode);
    SetConsoleCursorInfo(output_, &saved_.cursor);
    SetConsoleCP(saved_.inputCodePage);
    SetConsoleOutputCP(saved_.outputCodePage);
    if (!message.text.empty()) {
      // Converted to UTF-16 for WriteConsoleW, so the message does not depend on the output code
      // page restored just above.
      const std::wstring text = Utf8ToWideText(message.text + "\n");
      DWORD written = 0;
      WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    CloseHandle(input_);
    CloseHandle(output_);
  }

 private:
  static std::wstring Utf8ToWideText(const std::string& utf8) {
    // The first call only measures. As the byte count is passed explicitly, no terminator is
    // counted: "é" and a line feed are 3 bytes and give 2 wide characters. A failed conversion
    // gives 0 and so an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
  }

  bool HasBlinkingCells() const {
    if (image_ == nullptr) return false;
    // Each cell is a character byte followed by its attribute byte, so the attributes sit at the
    // odd offsets.
    for (int offset = 1; offset < kScreenBytes; offset += 2) {
      if (((*image_)[offset] & kBlinkBit) != 0) return true;
    }
    return false;
  }

  void ShowBlinkingCells(bool shown) {
    // The deadline restarts even when the state stays the same, so each call gives the current
    // phase a full half period.
    nextBlink_ = Clock::now() + kBlinkHalfPeriod;
    if (blinkShown_ == shown) return;
    blinkShown_ = shown;
    dirty_ = true;
    Draw();
  }

  // Where the 80 x 25 image stands: the middle of the window, or its corner
  // when the window is smaller. A changed window is cleared to black first.
  SMALL_RECT Placement() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen_, &info);
    const SMALL_RECT window = info.srWindow;
    if (!placed_ || window.Left != window_.Left || window.Top != window_.Top || window.Right != window_.Right ||
        window.Bottom != window_.Bottom) {
      placed_ = true;
      window_ = window;
      const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
      DWORD done = 0;
      FillConsoleOutputCharacterW(screen_, L' ', cells, COORD{0, 0}, &done);
      FillConsoleOutputAttribute(screen_, 0, cells, COORD{0, 0}, &done);
      drawn_.fill(CHAR_INFO{});
      // The fill has wiped the image off the buffer. Without this, an unchanged image would
      // compare equal in Draw and the window would stay black.
      drawnValid_ = false;
    }
    const int width = window.Right - window.Left + 1;
    const int height = window.Bottom - window.Top + 1;
    // The window's own corner is added because the result is in buffer coordinates. A 120 x 30
    // window at 0,0 gives left 20 and top 2, so the image covers columns 20 to 99 and rows 2 to
    // 26.
    const auto left = static_cast<SHORT>(window.Left + std::max(0, (width - kScreenColumns) / 2));
    const auto top = static_cast<SHORT>(window.Top + std::max(0, (height - kScreenRows) / 2));
    return SMALL_RECT{left, top, static_cast<SHORT>(left + kScreenColumns - 1),
                      static_cast<SHORT>(top + kScreenRows - 1)};
  }

  void Draw() {
    dirty_ = false;
    if (image_ == nullptr) return;
    lastFrame_ = Clock::now();
    std::array<CHAR_INFO, kScreenRows * kScreenColumns> cells{};
    for (int cell = 0; cell < kScreenRows * kScreenColumns; ++cell) {
      const std::uint8_t character = (*image_)[cell * 2];
      std::uint8_t attribute = (*image_)[cell * 2 + 1];
      // For example, 0x9E becomes 0x1E while shown, and 0x11 while hidden: background 1 with
      // foreground 1.
      if ((attribute & kBlinkBit) != 0) {
        attribute &= static_cast<std::uint8_t>(~kBlinkBit);
        // Hidden: the foreground takes the background's colour.
        if (!blinkShown_) attribute = static_cast<std::uint8_t>((attribute & 0x70) | (attribute >> 4));
      }
      cells[cell].Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(character));
      cells[cell].Attributes = attribute;
    }
    // Must come before the comparison, since Placement may clear the buffer and invalidate drawn_.
    SMALL_RECT region = Placement();
    const bool same = drawnValid_ && std::equal(cells.begin(), cells.end(), drawn_.begin(), [](auto& a, auto& b) {
      return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
    });
    if (same) return;
    WriteConsoleOutputW(screen_, cells.data(), COORD{kScreenColumns, kScreenRows}, COORD{0, 0}, &region);
    drawn_ = cells;
    drawnValid_ = true;
  }

  void ReadWaitingEvents() {
    DWORD count = 0;
    // ReadConsoleInputW blocks when nothing is waiting, so the count is checked before each batch;
    // this keeps PollKey from stalling.
    while (GetNumberOfConsoleInputEvents(input_, &count) && count > 0) {
      std::array<INPUT_RECORD, 64> records{};
      DWORD read = 0;
      if (!ReadConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &read)) return;
      for (DWORD i = 0; i < read; ++i) {
        const INPUT_RECORD& record = records[i];
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
          placed_ = false;
          dirty_ = true;
        }
        if (record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        const windows_console::ConsoleKeyEvent event{key.bKeyDown != 0, key.wVirtualKeyCode,
                                                     key.wVirtualScanCode,
                                                     static_cast<char16_t>(key.uChar.UnicodeChar),
                                                     key.dwControlKeyState};
        if (std::optional<DosKey> dosKey = windows_console::DosKeyOfConsoleKey(event)) {
          // One record can stand for several presses of a held key: a count of 3 queues three
          // keys, and a count of 0 still queues one.
          for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat) keys_.push_back(*dosKey);
        }
      }
    }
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
  // Not owned, and null until the first Present; Draw and HasBlinkingCells both accept that.
  const ScreenImage* image_ = nullptr;
  bool dirty_ = false;
  bool closed_ = false;
  bool blinkShown_ = true;
  bool placed_ = false;
  // True only while drawn_ holds the cells last written and the buffer has not been cleared since.
  bool drawnValid_ = false;
  SMALL_RECT window_{};
  std::array<CHAR_INFO, kScreenRows * kScreenColumns> drawn_{};
  std::deque<DosKey> keys_;
  Clock::time_point lastFrame_{};
  Clock::time_point nextBlink_ = Clock::now();
};

}  // namespace

std::unique_ptr<FrontEnd> OpenWindowsConsoleFrontEnd() {
  HANDLE input = OpenConsoleHandle(L"CONIN$");
  HANDLE output = OpenConsoleHandle(L"CONOUT$");
  SavedConsole saved;
  // GetConsoleMode fails on a handle that is no console, so it serves as the test as well as
  // saving the modes.
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved.inputMode) ||
      !GetConsoleMode(output, &saved.outputMode)) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    throw std::runtime_error("the installer needs a console window; start it from a command prompt");
  }
  saved.inputCodePage = GetConsoleCP();
  saved.outputCodePage = GetConsoleOutputCP();
  GetConsoleCursorInfo(output, &saved.cursor);
  // A screen buffer of its own: the console's own buffer, and what it shows,
  // stay untouched under it.
  HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  // The original buffer is still active if either step fails, so closing the handles is all the
  // undoing needed.
  if (screen == INVALID_HANDLE_VALUE || !SetConsoleActiveScreenBuffer(screen)) {
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    CloseHandle(input);
    CloseHandle(output);
    throw std::runtime_error("the console gives the installer no screen of its own; start it from a command prompt");
  }
  // Keys come one by one, Ctrl+C among them; a changed window size is reported.
  SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  // Windows accepts cursor sizes from 1 to 100 only, so a saved size of 0 is replaced by 25;
  // otherwise the call that hides the cursor would fail.
  const CONSOLE_CURSOR_INFO hidden{saved.cursor.dwSize != 0 ? saved.cursor.dwSize : 25, FALSE};
  SetConsoleCursorInfo(screen, &hidden);
  return std::make_unique<WindowsConsoleFrontEnd>(input, output, screen, saved);
}

}  // namespace qel
