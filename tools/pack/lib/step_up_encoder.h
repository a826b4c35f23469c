// The enciphering side of the step-up cipher, for the packer: the exact
// inverse of the installer's decoding, with the same keys. Every byte is
// enciphered on its own, from its value and its position in its 667-byte
// block (positions restart with every block, the short last one included);
// the output has exactly as many bytes as the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "qel_settings.h"

namespace qel::pack {

inline constexpr std::size_t kStepUpBlockBytes = 667;

// The two key texts; the build's keys unless a caller (a test) chooses others.
// Neither may be empty.
struct StepUpKeys {
  std::string_view subtract = settings::kSubtractKey;
  std::string_view exclusiveOr = settings::kXorKey;
};

// A file could not be read or written; what() says which and why.
struct StepUpFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whole streams in memory: bytes[0] is the first byte of the first block.
// Enciphering is t = byte XOR x, then (t + s) mod 256.
void EncipherStepUp(std::span<std::uint8_t> bytes, const StepUpKeys& keys = {});
void DecipherStepUp(std::span<std::uint8_t> bytes, const StepUpKeys& keys = {});

// File to file, streaming. The output is written beside its final name and
// renamed into place only when complete, so a failure never leaves a partial
// output behind nor spoils an existing file of that name.
void EncipherStepUpFile(const std::filesystem::path& input, const std::filesystem::path& output,
                        const StepUpKeys& keys = {});
void DecipherStepUpFile(const std::filesystem::path& input, const std::filesystem::path& output,
                        const StepUpKeys& keys = {});

}  // namespace qel::pack
