// The enciphering side of the step-up cipher, for the packer: the exact
// inverse of the installer's decoding (payload/format.h), with the same
// keys. The output has exactly as many bytes as the input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "pack/pack_error.h"
#include "core/format.h"
#include "qel_settings.h"

namespace qel::pack {

// The two key texts; the build's keys unless a caller (a test) chooses others.
// Neither may be empty.
struct StepUpKeys {
  std::string_view subtract = settings::kSubtractKey;
  std::string_view exclusiveOr = settings::kXorKey;
};

// Whole streams in memory: bytes[0] is the first byte of the first block.
void EncipherStepUp(std::span<std::uint8_t> bytes, const StepUpKeys& keys = {});
void DecipherStepUp(std::span<std::uint8_t> bytes, const StepUpKeys& keys = {});

// File to file, streaming; a file that cannot be read or written is a
// PackError naming it. The output is written beside its final name and
// renamed into place only when complete, so a failure never leaves a partial
// output behind nor spoils an existing file of that name.
void EncipherStepUpFile(const std::filesystem::path& input, const std::filesystem::path& output,
                        const StepUpKeys& keys = {});
void DecipherStepUpFile(const std::filesystem::path& input, const std::filesystem::path& output,
                        const StepUpKeys& keys = {});

}  // namespace qel::pack
