#include "core/sha256.h"

#include <nettle/sha2.h>

namespace qel {

struct Sha256::State {
  sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { sha256_init(&state_->context); }
Sha256::~Sha256() = default;
bool Sha256::usable() const { return true; }
void Sha256::Update(const std::uint8_t* bytes, std::size_t count) { sha256_update(&state_->context, count, bytes); }
void Sha256::Digest(std::uint8_t* out) { sha256_digest(&state_->context, SHA256_DIGEST_SIZE, out); }

}  // namespace qel
