/*
 * Hashes bytes with SHA-256 through Windows CNG. The constructor makes a hash object from the
 * shared provider; usable() tells whether that worked and must be asked before any Update, after
 * which one Digest closes the sum.
 */
#include "core/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

namespace qel {
namespace {

// The provider is opened once and shared: a hash object of it may be used
// by one thread.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      opened = nullptr;
    }
    return opened;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (Sha256Provider() == nullptr ||
      !BCRYPT_SUCCESS(BCryptCreateHash(Sha256Provider(), &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    state_->hash = nullptr;
  }
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
}

bool Sha256::usable() const { return state_->hash != nullptr; }

void Sha256::Update(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    // The call takes a 32-bit ULONG, which a size_t can exceed, so the data goes in pieces of at
    // most 1 GiB: 2.5 GiB takes three rounds.
    const auto part = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
    BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), part, 0);
    bytes += part;
    count -= part;
  }
}

// Finishing closes the hash object to further data; out needs room for kSha256Bytes.
void Sha256::Digest(std::uint8_t* out) { BCryptFinishHash(state_->hash, out, kSha256Bytes, 0); }

}  // namespace qel
