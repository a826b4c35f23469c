#include "core/pe_image.h"

namespace qel {
namespace {

constexpr std::size_t kDosHeaderBytes = 64;
constexpr std::size_t kPeOffsetAt = 0x3C;       // e_lfanew
constexpr std::size_t kFileHeaderBytes = 20;    // behind the 4-byte signature
constexpr std::size_t kOptionalSizeAt = 16;     // SizeOfOptionalHeader, in the file header
constexpr std::size_t kCheckSumAt = 64;         // in the optional header, PE32 and PE32+ alike
constexpr std::uint16_t kPe32 = 0x10B;
constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr std::size_t kPe32DirectoryAt = 96;    // the data directory, in the optional header
constexpr std::size_t kPe32PlusDirectoryAt = 112;
constexpr std::size_t kCertificateEntry = 4;
constexpr std::size_t kDirectoryEntryBytes = 8;

std::uint32_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

std::optional<PeSigningFields> ReadPeSigningFields(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (head.size() > size) head = head.first(static_cast<std::size_t>(size));
  if (head.size() > kPeHeadBytes) head = head.first(kPeHeadBytes);
  if (head.size() < kDosHeaderBytes || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
  const std::uint64_t pe = Read32(head, kPeOffsetAt);
  const std::uint64_t optional = pe + 4 + kFileHeaderBytes;
  // The magic of the optional header is the first thing read behind it.
  if (optional + 2 > head.size()) return std::nullopt;
  const auto at = static_cast<std::size_t>(pe);
  if (head[at] != 'P' || head[at + 1] != 'E' || head[at + 2] != 0 || head[at + 3] != 0) return std::nullopt;
  const std::uint32_t optionalBytes = Read16(head, at + 4 + kOptionalSizeAt);
  const std::uint32_t magic = Read16(head, static_cast<std::size_t>(optional));
  std::size_t directory = 0;
  if (magic == kPe32) {
    directory = kPe32DirectoryAt;
  } else if (magic == kPe32Plus) {
    directory = kPe32PlusDirectoryAt;
  } else {
    return std::nullopt;
  }
  const std::size_t entry = directory + kCertificateEntry * kDirectoryEntryBytes;
  const std::size_t countAt = directory - 4;  // NumberOfRvaAndSizes
  if (optionalBytes < entry + kDirectoryEntryBytes) return std::nullopt;
  const std::uint64_t entryAt = optional + entry;
  if (entryAt + kDirectoryEntryBytes > head.size()) return std::nullopt;
  if (Read32(head, static_cast<std::size_t>(optional + countAt)) <= kCertificateEntry) return std::nullopt;

  PeSigningFields fields;
  fields.checkSumAt = optional + kCheckSumAt;
  fields.certificateEntryAt = entryAt;
  fields.tableAt = Read32(head, static_cast<std::size_t>(entryAt));
  fields.tableBytes = Read32(head, static_cast<std::size_t>(entryAt + 4));
  return fields;
}

bool CertificateTableEndsFile(const PeSigningFields& fields, std::uint64_t size) {
  return fields.tableBytes != 0 && fields.tableAt % 8 == 0 &&
         fields.certificateEntryAt + kPeCertificateEntryBytes <= fields.tableAt &&
         static_cast<std::uint64_t>(fields.tableAt) + fields.tableBytes == size;
}

}  // namespace qel
