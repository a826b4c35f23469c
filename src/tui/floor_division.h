// Division that rounds towards minus infinity, as the ⌊a / b⌋ of the window
// geometry needs; C++'s / truncates towards zero, which is one too far right
// for a negative quotient with a remainder.
#pragma once

namespace qel {

constexpr int FloorDivide(int dividend, int divisor) {
  const int quotient = dividend / divisor;
  const bool inexact = quotient * divisor != dividend;
  return (inexact && ((dividend < 0) != (divisor < 0))) ? quotient - 1 : quotient;
}

static_assert(FloorDivide(7, 2) == 3 && FloorDivide(-7, 2) == -4 && FloorDivide(-6, 2) == -3);
static_assert(FloorDivide(7, -2) == -4 && FloorDivide(0, 3) == 0);

}  // namespace qel
