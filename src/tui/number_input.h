// A small non-negative number typed digit by digit at the cursor.
#pragma once

namespace qel {

int InputNumber(int maxDigits, int digitColour, int blink);

}  // namespace qel
