// The 80 x 25 colour text screen as one 4,000-byte image: row after row, each
// cell a code page 437 character byte followed by its attribute byte
// (background x 16 + foreground, + 128 for blinking).
#pragma once

#include <array>
#include <cstdint>

namespace qel {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenBytes = kScreenRows * kScreenColumns * 2;

using ScreenImage = std::array<std::uint8_t, kScreenBytes>;

// Byte offset of the character of a cell (1-based row and column); the
// attribute is the byte after it.
constexpr int CellOffset(int row, int column) { return (row - 1) * 160 + (column - 1) * 2; }

// Foreground 0..31 (16..31 blinking), background 0..7.
constexpr std::uint8_t MakeAttribute(int foreground, int background) {
  return static_cast<std::uint8_t>(((foreground & 16) ? 128 : 0) | (background & 7) << 4 |
                                   (foreground & 15));
}

}  // namespace qel
