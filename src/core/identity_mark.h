// The identity mark that the installer program and the extractor carry in
// their own bytes, so that the packer can tell, from the file alone, what it
// was given: which program it is, for which layout of records, and for which
// cipher keys. The keys themselves are never in the mark, only a fingerprint
// of the key tables they expand to.
//
// A mark is 40 bytes: the 16 magic bytes, the format version, the program
// kind (both 32-bit), the key fingerprint and a check (both 64-bit), all
// little-endian. The check is FNV-1a of the 32 bytes before it, so that the
// magic alone, wherever else it may stand, is never taken for a mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/format.h"

namespace qel {

inline constexpr std::size_t kIdentityMarkBytes = 40;
using IdentityMarkBytes = std::array<std::uint8_t, kIdentityMarkBytes>;

inline constexpr std::string_view kIdentityMagic = "QEL62plus\x1EIdent\x1F";
static_assert(kIdentityMagic.size() == 16);

// The record layout and cipher the marked program expects; a program that
// reads records differently gets another version.
inline constexpr std::uint32_t kIdentityFormatVersion = 1;

enum class ProgramKind : std::uint32_t {
  kInstaller = 1,  // upgr62.exe, the program in front of the payload
  kExtractor = 2,  // pkunzip.exe, the first record of the payload
  // The same two programs built as Windows console programs: a packer never
  // puts a Windows extractor behind a Linux installer, nor the other way round.
  kWindowsInstaller = 3,
  kWindowsExtractor = 4,
};

struct IdentityMark {
  std::uint32_t formatVersion = 0;
  ProgramKind kind{};
  std::uint64_t keyFingerprint = 0;  // 0 for a program that uses no keys
};

inline constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
inline constexpr std::uint64_t kFnvPrime = 1099511628211ull;

constexpr std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes,
                              std::uint64_t hash = kFnvOffsetBasis) {
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * kFnvPrime;
  return hash;
}

// FNV-1a over the two key tables of a decode block (the subtraction table,
// then the XOR table), each position i holding key character i mod length.
// Equal fingerprints mean the same decoding of every byte.
constexpr std::uint64_t StepUpKeyFingerprint(std::string_view subtractKey, std::string_view xorKey) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const std::string_view key : {subtractKey, xorKey}) {
    for (std::size_t i = 0; i < kDecodeBlockBytes; ++i) {
      hash = (hash ^ static_cast<std::uint8_t>(key[i % key.size()])) * kFnvPrime;
    }
  }
  return hash;
}

namespace identity_detail {
constexpr void Put(IdentityMarkBytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
constexpr std::uint64_t Get(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}
}  // namespace identity_detail

constexpr IdentityMarkBytes MakeIdentityMark(const IdentityMark& mark) {
  IdentityMarkBytes bytes{};
  for (std::size_t i = 0; i < kIdentityMagic.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(kIdentityMagic[i]);
  }
  identity_detail::Put(bytes, 16, mark.formatVersion, 4);
  identity_detail::Put(bytes, 20, static_cast<std::uint32_t>(mark.kind), 4);
  identity_detail::Put(bytes, 24, mark.keyFingerprint, 8);
  identity_detail::Put(bytes, 32, Fnv1a(std::span(bytes).first(32)), 8);
  return bytes;
}

// The mark in 40 bytes that begin with the magic, or nothing when its check
// does not hold.
constexpr std::optional<IdentityMark> ReadIdentityMark(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kIdentityMarkBytes) return std::nullopt;
  for (std::size_t i = 0; i < kIdentityMagic.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(kIdentityMagic[i])) return std::nullopt;
  }
  if (identity_detail::Get(bytes, 32, 8) != Fnv1a(bytes.first(32))) return std::nullopt;
  IdentityMark mark;
  mark.formatVersion = static_cast<std::uint32_t>(identity_detail::Get(bytes, 16, 4));
  mark.kind = static_cast<ProgramKind>(identity_detail::Get(bytes, 20, 4));
  mark.keyFingerprint = identity_detail::Get(bytes, 24, 8);
  return mark;
}

}  // namespace qel
