// The keys this packer enciphers with, as a fingerprint: what an installer's
// identity mark must carry, and what "upgr62-pack --version" names.
#pragma once

#include <cstdint>
#include <string>

namespace qel::pack {

// The fingerprint of the keys this packer enciphers with.
std::uint64_t PackerKeyFingerprint();
// The same as 16 hexadecimal digits, as messages show it.
std::string KeyFingerprintText(std::uint64_t fingerprint = PackerKeyFingerprint());

}  // namespace qel::pack
