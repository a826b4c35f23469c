// The step-up file's cipher: each byte decoded from its value and its position
// in its 667-byte block, with the two build-time keys.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qel {

inline constexpr int kDecodeBlockBytes = 667;

void DecodeStepUpFile(std::string_view sourceName, std::string_view destinationName);

// The key codes for every position of a block, so that decoding a block is two
// table look-ups per byte instead of two divisions.
struct StepUpKeyTables {
  std::array<std::uint8_t, kDecodeBlockBytes> subtract{};     // subtraction key, position by position
  std::array<std::uint8_t, kDecodeBlockBytes> exclusiveOr{};  // XOR key, position by position
};

// Both keys must be non-empty; their lengths are the moduli of the positions.
StepUpKeyTables MakeStepUpKeyTables(std::string_view subtractKey, std::string_view xorKey);
const StepUpKeyTables& BuildStepUpKeyTables();  // from the keys this program was built with

// Decodes the first block.size() bytes of a block in place (at most 667); the
// key positions start at 1 with block[0], also for a short last block.
void DecodeStepUpBlock(std::span<std::uint8_t> block, const StepUpKeyTables& tables);

}  // namespace qel
