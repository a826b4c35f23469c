#include "tui/message_box.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console/dos_colours.h"
#include "platform/console/keyboard.h"
#include "platform/console/whole_frame.h"
#include "tui/box_text.h"
#include "tui/floor_division.h"
#include "tui/framed_window.h"
#include "tui/screen_pages.h"

namespace qel {
namespace {

constexpr int kWaitKeyPage = 3;
constexpr int kWaitKeyBoxTop = 8;
constexpr int kWaitKeyForeground = kWhite;
constexpr int kWaitKeyBackground = kCyan;
constexpr int kShadowOn = 1;

int Length(std::string_view text) { return static_cast<int>(text.size()); }

// The character at a 1-based position; outside the text it is neither a
// blank nor a separator.
char CharacterAt(std::string_view text, int position) {
  if (position < 1 || position > Length(text)) return '\0';
  return text[static_cast<std::size_t>(position - 1)];
}

// Position of the first `|` after position `after`, 0 if there is none.
int SeparatorAfter(std::string_view text, int after) {
  const std::size_t found = text.find('|', static_cast<std::size_t>(after));
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

struct Wrapping {
  std::string text;
  int lastBreak = 0;  // position of the last `|` set, 0 if none
};

// Breaks text into lines of at most width - 1 characters (the last one at
// most width) at existing separators or blanks. A word that does not fit is
// split by an inserted separator, so that every line fits and the loop always
// advances; width must be at least 2 for that.
Wrapping WrapText(std::string_view text, int width) {
  Wrapping result{std::string(text), 0};
  std::string& t = result.text;
  int& pos = result.lastBreak;
  while (Length(t) - pos > width) {
    const int separator = SeparatorAfter(t, pos);
    int next = 0;
    if (separator != 0 && separator <= pos + width) {
      next = separator;
    } else {
      next = FindBreakSpace(t, pos + width);
    }
    if (next == 0) {
      next = pos + width;
      t.insert(static_cast<std::size_t>(next - 1), 1, '|');
    }
    pos = next;
    t[static_cast<std::size_t>(pos - 1)] = '|';
  }
  return result;
}

}  // namespace

void ShowMessageBox(int top, int frameColour, int background, std::string_view text, int textColour,
                    int shadow, std::string_view title) {
  const WholeFrame frame;
  const std::vector<std::string_view> lines = BoxTextLines(text);
  int contentWidth = 0;
  for (const std::string_view line : lines) contentWidth = std::max(contentWidth, Length(line) + 1);
  const int height = static_cast<int>(lines.size()) + 2;
  const int width = contentWidth + 5;
  const int left = FloorDivide(80 - width, 2);
  const int right = left + width - 1;
  DrawFramedWindow(left, right, top, height, frameColour, background, text, textColour, shadow,
                   title);
}

int FindBreakSpace(std::string_view text, int position) {
  int p = position;
  while (CharacterAt(text, p) != ' ' && CharacterAt(text, p) != '|' && p > 1) --p;
  return CharacterAt(text, p) == ' ' ? p : 0;
}

void ShowWrappedBox(int top, int frameColour, int background, std::string_view text, int textColour,
                    int shadow, std::string_view title) {
  const int length = Length(text);
  const int widthFloor = std::min(66, FloorDivide(length, 3));
  Wrapping wrapping;
  for (int lowering = 0;; --lowering) {
    const int width = std::max(55 + lowering, widthFloor);
    wrapping = WrapText(text, width);
    const int lastPart = Length(wrapping.text) - wrapping.lastBreak;
    // A last line of 1 or 2 characters is wrapped again with narrower lines.
    // Once the width has reached its floor it cannot change any more, and a
    // text without a break cannot be helped by one: show what there is.
    const bool widthCanShrink = 55 + lowering > widthFloor;
    if (lastPart >= 3 || wrapping.lastBreak == 0 || !widthCanShrink) break;
  }
  ShowMessageBox(top, frameColour, background, wrapping.text, textColour, shadow, title);
}

void WaitKeyBox(std::string_view text, const std::function<void()>& whileShown) {
  SaveOrRestoreScreen(0, kWaitKeyPage);
  ShowWrappedBox(kWaitKeyBoxTop, kWaitKeyForeground, kWaitKeyBackground, text, kWaitKeyForeground,
                 kShadowOn, "Press a key");
  if (whileShown) whileShown();
  WaitKey();  // any key; what it was does not matter
  SaveOrRestoreScreen(kWaitKeyPage, 0);
}

}  // namespace qel
