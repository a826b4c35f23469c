// A small non-negative number typed digit by digit at the cursor.
#pragma once

namespace qel {

int ReadNumber(int maxDigits, int digitColour, int blink);

}  // namespace qel
