// SHA-256, from the host's own cryptography: nettle on Linux, the system's
// (CNG, bcrypt.dll) on Windows. One object hashes one message and is used by
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qel {

inline constexpr std::size_t kSha256Bytes = 32;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the host offers no SHA-256 (a Windows without the provider).
  bool usable() const;
  void Update(const std::uint8_t* bytes, std::size_t count);
  void Digest(std::uint8_t* out);  // kSha256Bytes

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qel
