// The step-up cipher as its four steps state it, one byte at a time, to check
// the table-driven decoder and the packer's enciphering against; and bytes
// of every value to run them on.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "qel_settings.h"

static_assert(qel::settings::kSubtractKey.size() == 23 && qel::settings::kXorKey.size() == 27);

namespace qel::test {

// count pseudo-random bytes, the same for the same seed.
inline std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The key codes for a position 1..667 within its block, with this build's keys.
inline int SubtractCode(int position) {
  return static_cast<unsigned char>(settings::kSubtractKey[static_cast<std::size_t>(position - 1) % 23]);
}
inline int XorCode(int position) {
  return static_cast<unsigned char>(settings::kXorKey[static_cast<std::size_t>(position - 1) % 27]);
}

// Subtract the subtraction key's code, modulo 256, then XOR with the XOR key's.
inline std::string ReferenceStepUpDecode(std::string_view source) {
  std::string decoded;
  for (std::size_t at = 0; at < source.size(); ++at) {
    const int position = static_cast<int>(at % 667) + 1;
    int t = static_cast<unsigned char>(source[at]) - SubtractCode(position);
    if (t < 0) t += 256;
    decoded += static_cast<char>(t ^ XorCode(position));
  }
  return decoded;
}

}  // namespace qel::test
