// The bytes of a PE file as far as Authenticode signing touches them, for
// tests of installers signed after they were built: a DOS header that points
// at a PE32+ header whose data directory has the certificate entry, and a
// signing that does what osslsigncode does to the file (pad it with zeros to
// a multiple of 8, append a certificate table, name it in the entry and
// write a new CheckSum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel::test {

inline constexpr std::size_t kStandInPeOffset = 0x80;
inline constexpr std::size_t kStandInCheckSumAt = kStandInPeOffset + 24 + 64;
inline constexpr std::size_t kStandInCertificateEntryAt = kStandInPeOffset + 24 + 112 + 4 * 8;

inline void PutLittleEndian(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// 512 bytes: MZ, e_lfanew, "PE\0\0", a file header naming a 240-byte optional
// header, the PE32+ magic, 16 data-directory entries, CheckSum 0.
inline std::string StandInPeHead() {
  std::string head(512, '\0');
  head[0] = 'M';
  head[1] = 'Z';
  PutLittleEndian(head, 0x3C, kStandInPeOffset, 4);
  head.replace(kStandInPeOffset, 4, std::string("PE\0\0", 4));
  PutLittleEndian(head, kStandInPeOffset + 4, 0x8664, 2);     // machine
  PutLittleEndian(head, kStandInPeOffset + 4 + 16, 240, 2);   // SizeOfOptionalHeader
  const std::size_t optional = kStandInPeOffset + 24;
  PutLittleEndian(head, optional, 0x20B, 2);                  // PE32+
  PutLittleEndian(head, optional + 108, 16, 4);               // NumberOfRvaAndSizes
  return head;
}

// The file as signing leaves it, with a certificate table of tableBytes
// bytes (a multiple of 8) and the CheckSum `checkSum`.
inline std::string SignedLikeAuthenticode(std::string file, std::size_t tableBytes = 1496,
                                          std::uint32_t checkSum = 0x00C0FFEE) {
  file.append((8 - file.size() % 8) % 8, '\0');
  const std::size_t tableAt = file.size();
  std::string table(tableBytes, '\x30');
  PutLittleEndian(table, 0, tableBytes, 4);   // WIN_CERTIFICATE: length,
  PutLittleEndian(table, 4, 0x0200, 2);       // revision,
  PutLittleEndian(table, 6, 0x0002, 2);       // PKCS#7 signed data
  file += table;
  PutLittleEndian(file, kStandInCertificateEntryAt, tableAt, 4);
  PutLittleEndian(file, kStandInCertificateEntryAt + 4, tableBytes, 4);
  PutLittleEndian(file, kStandInCheckSumAt, checkSum, 4);
  return file;
}

}  // namespace qel::test
