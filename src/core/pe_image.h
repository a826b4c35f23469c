// The few fields of a Windows program's PE header that Authenticode signing
// writes: the optional header's CheckSum, the certificate table's entry in
// the data directory (entry 4: a file offset and a size) and the table
// itself, which signing appends to the file. Read from the file's first
// bytes only; every offset is checked against them and against the file's
// size, so that any bytes yield an answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qel {

// How many of a file's first bytes the PE reading looks at: the DOS header,
// the PE signature, the file header and the optional header with its data
// directory all lie inside them in every program a linker makes.
inline constexpr std::size_t kPeHeadBytes = 4096;

inline constexpr std::size_t kPeCheckSumBytes = 4;
inline constexpr std::size_t kPeCertificateEntryBytes = 8;

// Where signing writes in a PE file.
struct PeSigningFields {
  std::uint64_t checkSumAt = 0;         // the CheckSum field
  std::uint64_t certificateEntryAt = 0; // data-directory entry 4
  std::uint32_t tableAt = 0;            // the certificate table, as the entry names it
  std::uint32_t tableBytes = 0;         // 0: the file is not signed
};

// The signing fields of the PE image whose first bytes are `head` (up to
// kPeHeadBytes of a file of `size` bytes); nothing when the bytes are no PE
// image (no MZ header, no PE signature, an optional header that is neither
// PE32 nor PE32+, or one too short for entry 4).
std::optional<PeSigningFields> ReadPeSigningFields(std::span<const std::uint8_t> head, std::uint64_t size);

// Whether the fields name a certificate table that ends the file exactly,
// as Authenticode places it: non-empty, 8-byte aligned, inside the file.
bool CertificateTableEndsFile(const PeSigningFields& fields, std::uint64_t size);

}  // namespace qel
