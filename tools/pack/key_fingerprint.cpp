/*
 * Derives a fingerprint from the two key settings and formats it as text.
 */
#include "pack/key_fingerprint.h"

#include <cinttypes>
#include <cstdio>

#include "core/identity_mark.h"
#include "qel_settings.h"

namespace qel::pack {

std::uint64_t PackerKeyFingerprint() {
  return StepUpKeyFingerprint(settings::kSubtractKey, settings::kXorKey);
}

std::string KeyFingerprintText(std::uint64_t fingerprint) {
  // Sixteen digits and the terminating null; small values are zero-padded.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, fingerprint);
  return text;
}

}  // namespace qel::pack
