// Arbitrary text, title and placement through the box operations. Any input
// either draws or ends in error 5 (a box that does not fit the screen);
// nothing may hang or write outside the screen image. A window within the
// bounds its callers keep must draw without an error and change nothing on
// the screen outside itself and its shadow, and its shadow only attributes.
// The box that waits for a key takes exactly one and puts the screen back.
//
// Input: operation, top, frame colour, background, text colour, shadow, left,
// right, height, title length, then the title and the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"
#include "platform/scripted/scripted_front_end.h"
#include "tui/framed_window.h"
#include "tui/message_box.h"

namespace {

constexpr std::size_t kHeaderBytes = 10;
constexpr int kRows = 25;
constexpr int kColumns = 80;

[[noreturn]] void Fail(std::string_view message) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::abort();
}

struct BoxRequest {
  int operation = 0;  // 0 DrawFramedWindow, 1 ShowMessageBox, 2 ShowWrappedBox, 3 WaitKeyBox
  int top = 0, frameColour = 0, background = 0, textColour = 0, shadow = 0;
  int left = 0, right = 0, height = 0;  // DrawFramedWindow only
  std::string_view title, text;
};

// A byte as a number from low to low + span - 1, so that both sides of every
// bound are reached.
int InRange(std::uint8_t byte, int low, int span) { return low + byte % span; }

BoxRequest ParseRequest(const std::uint8_t* data, std::size_t size) {
  BoxRequest request;
  const auto at = [&](std::size_t i) { return i < size ? data[i] : std::uint8_t{0}; };
  request.operation = at(0) % 4;
  request.top = InRange(at(1), -2, 30);
  request.frameColour = at(2) % 32;
  request.background = at(3) % 8;
  request.textColour = at(4) % 32;
  request.shadow = at(5) % 2;
  request.left = InRange(at(6), -2, 86);
  request.right = InRange(at(7), -2, 86);
  request.height = InRange(at(8), -1, 30);
  const std::size_t rest = size > kHeaderBytes ? size - kHeaderBytes : 0;
  const std::size_t titleLength = std::min<std::size_t>(at(9) % 80, rest);
  const auto* chars = reinterpret_cast<const char*>(data) + std::min(size, kHeaderBytes);
  request.title = std::string_view(chars, titleLength);
  request.text = std::string_view(chars + titleLength, rest - titleLength);
  return request;
}

int Length(std::string_view s) { return static_cast<int>(s.size()); }

// The lines DrawFramedWindow writes: a final `|` adds none.
int TextLineCount(std::string_view text) {
  int lines = 0;
  while (!text.empty()) {
    const std::size_t bar = text.find('|');
    text.remove_prefix(bar == std::string_view::npos ? text.size() : bar + 1);
    ++lines;
  }
  return lines;
}

int LongestLine(std::string_view text) {
  int longest = 0;
  for (;;) {
    const std::size_t bar = text.find('|');
    longest = std::max(longest, Length(text.substr(0, bar)));
    if (bar == std::string_view::npos) return longest;
    text.remove_prefix(bar + 1);
  }
}

struct Window {
  int left, right, top, height;
};

bool FitsCallerBounds(const Window& w, const BoxRequest& r) {
  const int bottom = w.top + w.height - 1;
  return w.right - w.left >= (r.text.empty() ? 3 : 5) && w.height >= 2 && w.top >= 1 &&
         bottom <= kRows && w.left >= 1 && w.right + 2 <= kColumns &&
         Length(r.title) <= w.right - w.left - 1 && TextLineCount(r.text) <= w.height - 2;
}

// The window ShowMessageBox computes, when it meets its callers' bounds.
bool MessageBoxWindow(const BoxRequest& r, Window& window) {
  const int contentWidth = LongestLine(r.text) + 1;
  const int height = static_cast<int>(std::count(r.text.begin(), r.text.end(), '|')) + 3;
  const int width = contentWidth + 5;
  // Floor division: the width never exceeds 80 when the bounds hold.
  const int left = (kColumns - width) / 2;
  window = Window{left, left + width - 1, r.top, height};
  return contentWidth <= 73 && r.top >= 1 && r.top + height - 1 <= kRows &&
         Length(r.title) <= contentWidth + 3;
}

bool InWindow(const Window& w, int row, int column) {
  return row >= w.top && row <= w.top + w.height - 1 && column >= w.left && column <= w.right + 2;
}

bool InShadow(const Window& w, int row, int column) {
  const int bottom = w.top + w.height - 1;
  const bool leftPart =
      row >= w.top + 1 && row <= bottom + 1 && (column == w.left - 2 || column == w.left - 1);
  const bool lowerPart = row == bottom + 1 && column >= w.left && column <= w.right;
  return leftPart || lowerPart;
}

void CheckConfined(const qel::ScreenImage& before, const qel::ScreenImage& after, const Window& w) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const std::size_t cell = static_cast<std::size_t>((row - 1) * kColumns + (column - 1)) * 2;
      if (InWindow(w, row, column)) continue;
      const bool characterSame = before[cell] == after[cell];
      const bool attributeSame = before[cell + 1] == after[cell + 1];
      if (InShadow(w, row, column) ? characterSame : characterSame && attributeSame) continue;
      Fail("a box changed row " + std::to_string(row) + " column " + std::to_string(column) +
           " outside its window and shadow");
    }
  }
}

// Every cell different, so that any change shows.
qel::ScreenImage PatternedScreen() {
  qel::ScreenImage image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BoxRequest r = ParseRequest(data, size);
  qel::ScriptedFrontEnd frontEnd;
  qel::MachineScope scope(frontEnd);
  qel::WriteScreenImage(PatternedScreen());
  const qel::ScreenImage before = qel::ReadScreenImage();

  Window window{r.left, r.right, r.top, r.height};
  bool mustFit = false;
  try {
    switch (r.operation) {
      case 0:
        mustFit = FitsCallerBounds(window, r);
        qel::DrawFramedWindow(r.left, r.right, r.top, r.height, r.frameColour, r.background, r.text,
                              r.textColour, r.shadow, r.title);
        break;
      case 1:
        mustFit = MessageBoxWindow(r, window);
        qel::ShowMessageBox(r.top, r.frameColour, r.background, r.text, r.textColour, r.shadow,
                            r.title);
        break;
      case 2:
        qel::ShowWrappedBox(r.top, r.frameColour, r.background, r.text, r.textColour, r.shadow,
                            r.title);
        break;
      default:
        frontEnd.Type("xy");
        qel::WaitKeyBox(r.text);
        if (frontEnd.KeysLeft() != 1) Fail("the box that waits for a key did not take one key");
        if (qel::ReadScreenImage() != before)
          Fail("the box that waits for a key changed the screen");
        break;
    }
  } catch (const qel::RuntimeError& error) {
    if (error.number() != qel::kIllegalFunctionCall) {
      Fail("a box raised error " + std::to_string(error.number()) + ": " + error.what());
    }
    if (mustFit) Fail(std::string("a box within its bounds raised error 5: ") + error.what());
    return 0;
  }
  if (qel::CurrentForeground() != 14 || qel::CurrentBackground() != 1) {
    Fail("a box did not leave the standard colours 14 on 1");
  }
  if (mustFit) CheckConfined(before, qel::ReadScreenImage(), window);
  return 0;
}
