// Eight saved screens of 4,000 bytes, back to back in one block that lives for
// the whole run. first = 0 saves the screen into page `second`; any other
// first restores page `first` (second is not looked at). Plain block copies:
// the cursor and the colours are never touched.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console/screen.h"

namespace qel {

inline constexpr int kScreenPageCount = 8;
using ScreenPageBlock = std::array<std::uint8_t, kScreenPageCount * kScreenBytes>;

void SaveOrRestoreScreen(int first, int second);

// The block itself, made (all zero) when the program starts. Nothing records
// whether a page holds a saved screen.
ScreenPageBlock& ScreenPages();

}  // namespace qel
