// Scan codes of the extended keys that the BIOS keyboard reports after a 0.
#pragma once

#include <cstdint>

namespace qel::scan {

inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68 (";" to "D")
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;      // G
inline constexpr std::uint8_t kUp = 72;        // H
inline constexpr std::uint8_t kPageUp = 73;    // I
inline constexpr std::uint8_t kLeft = 75;      // K
inline constexpr std::uint8_t kRight = 77;     // M
inline constexpr std::uint8_t kEnd = 79;       // O
inline constexpr std::uint8_t kDown = 80;      // P
inline constexpr std::uint8_t kPageDown = 81;  // Q
inline constexpr std::uint8_t kInsert = 82;    // R
inline constexpr std::uint8_t kDelete = 83;    // S
inline constexpr std::uint8_t kCtrlLeft = 115;   // s
inline constexpr std::uint8_t kCtrlRight = 116;  // t

}  // namespace qel::scan
