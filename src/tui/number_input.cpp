/*
 * Reads a number key by key at the cursor, keeping the value, the digit count and the column in
 * step. Each pass draws the block, waits for one key and acts on it; Enter returns the value typed
 * so far and Esc returns 0.
 */
#include "tui/number_input.h"

#include <algorithm>
#include <string>

#include "platform/console/console.h"
#include "core/dos_text.h"
#include "platform/console/keyboard.h"

namespace qel {
namespace {

constexpr char kCursorBlock = '\xDB';  // full block of code page 437
constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr char kEscape = 27;
constexpr int kReturnForeground = 14;
// Nine digits always fit a 32-bit value; a tenth could overflow it.
constexpr int kMostDigits = 9;

bool IsDigit(const std::string& key) { return key.size() == 1 && key[0] >= '0' && key[0] <= '9'; }

void PrintAt(int row, int column, char character) {
  SetCursor(row, column);
  PrintText(std::string(1, character));
}

}  // namespace

int InputNumber(int maxDigits, int digitColour, int blink) {
  // With a limit of 0 or less the field takes no digit, so Enter can return only 0.
  maxDigits = std::clamp(maxDigits, 0, kMostDigits);
  const int row = CursorRow();
  int column = CursorColumn();
  PrintText(std::string(static_cast<std::size_t>(maxDigits), ' '));
  SetCursor(row, column);

  int count = 0;
  int value = 0;
  for (;;) {
    SetCursor(row, column);
    SetForeground(digitColour + 16 * blink);
    PrintText(std::string(1, kCursorBlock));

    const std::string key = ToLowerDos(WaitKey());
    if (IsDigit(key)) {
      if (count < maxDigits) {
        value = value * 10 + (key[0] - '0');
        SetForeground(digitColour);
        PrintAt(row, column, key[0]);
        ++column;
        ++count;
      } else {
        Beep();
      }
    } else if (key == std::string(1, kBackspace)) {
      if (count == 0) {
        Beep();
      } else {
        PrintAt(row, column, ' ');  // erases the block; the next one covers the digit
        --column;
        --count;
        // Integer division drops the last digit: 123 becomes 12, and 5 becomes 0.
        value /= 10;
      }
    } else if (key == std::string(1, kEnter)) {
      break;
    } else if (key == std::string(1, kEscape)) {
      value = 0;
      break;
    } else {
      Beep();
    }
  }

  // The block still stands after the last digit; the blank removes it, and the foreground stays at
  // 14.
  SetCursor(row, column);
  SetForeground(kReturnForeground);
  PrintText(" ");
  return value;
}

}  // namespace qel
