// The box that shows how far the step-up file is decoded: "Please Wait..."
// over a saved screen, a percentage counted up after each whole block, and
// the screen put back when decoding has ended.
#pragma once

#include <cstdint>

namespace qel {

// Saves the screen into page 5, shows the box, and leaves the colours at
// bright white on cyan for the percentages.
void ShowProgressBox();
// blocksDone / blocks x 100, rounded to the nearest whole number with halves
// up, in three cells ending where the box's "0" stands (row 15, column 33).
void ShowPercentDone(std::int64_t blocksDone, std::int64_t blocks);
// Restores page 5; the colours stay bright white on cyan.
void RemoveProgressBox();

}  // namespace qel
