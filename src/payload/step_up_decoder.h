// The step-up file's cipher: each byte decoded from its value and its position
// in its 667-byte block, with the two build-time keys.
#pragma once

#include <string_view>

namespace qel {

inline constexpr int kDecodeBlockBytes = 667;

void DecodeStepUpFile(std::string_view sourceName, std::string_view destinationName);

}  // namespace qel
