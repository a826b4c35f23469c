// The PE fields that Authenticode signing writes, read from any bytes, and
// the extent of an installer file: where a signed installer's payload ends
// in front of signing's padding and certificate table, and what its checksum
// counts as zero.
#include "core/pe_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "core/format.h"
#include "core/installer_extent.h"
#include "support/pe_stand_in.h"

namespace qel {
namespace {

using test::PutLittleEndian;
using test::SignedLikeAuthenticode;
using test::StandInPeHead;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

ReadBytesAt ReaderOf(const std::string& file) {
  return [&file](std::uint64_t at, std::span<std::uint8_t> out) {
    if (at > file.size() || file.size() - at < out.size()) return false;
    std::memcpy(out.data(), file.data() + at, out.size());
    return true;
  };
}

// A program (a PE head and some bytes), records of the given data lengths and
// the trailer: what the packer leaves.
std::string PackedFile(std::initializer_list<std::size_t> lengths, std::size_t programBytes = 700) {
  std::string file = StandInPeHead();
  file.resize(programBytes, 'p');
  const auto start = static_cast<std::uint32_t>(file.size());
  char name = 'a';
  for (const std::size_t length : lengths) {
    const auto header = RecordHeaderBytes(std::string(1, name++), static_cast<std::uint32_t>(length));
    file.append(header.begin(), header.end());
    file.append(length, '\0');  // zero data: the bytes a padding could be taken for
  }
  const auto trailer = PayloadTrailerBytes(start);
  file.append(trailer.begin(), trailer.end());
  return file;
}

TEST(PeImageTest, TheSigningFieldsAreReadFromPe32AndPe32PlusHeaders) {
  const std::string plus = SignedLikeAuthenticode(PackedFile({3}), 64);
  const auto fields = ReadPeSigningFields(Bytes(plus), plus.size());
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->checkSumAt, test::kStandInCheckSumAt);
  EXPECT_EQ(fields->certificateEntryAt, test::kStandInCertificateEntryAt);
  EXPECT_EQ(fields->tableAt, plus.size() - 64);
  EXPECT_EQ(fields->tableBytes, 64u);
  EXPECT_TRUE(CertificateTableEndsFile(*fields, plus.size()));

  // PE32 has its data directory 16 bytes earlier; the CheckSum lies where it does in PE32+.
  std::string pe32 = StandInPeHead();
  PutLittleEndian(pe32, test::kStandInPeOffset + 24, 0x10B, 2);
  PutLittleEndian(pe32, test::kStandInPeOffset + 24 + 92, 16, 4);
  const auto fields32 = ReadPeSigningFields(Bytes(pe32), pe32.size());
  ASSERT_TRUE(fields32.has_value());
  EXPECT_EQ(fields32->checkSumAt, test::kStandInCheckSumAt);
  EXPECT_EQ(fields32->certificateEntryAt, test::kStandInCertificateEntryAt - 16);
  EXPECT_EQ(fields32->tableBytes, 0u);
}

TEST(PeImageTest, BytesThatAreNoPeImageOrNameATableOutsideTheFileAreNotTakenForSigned) {
  struct Case {
    const char* what;
    std::size_t at;
    std::uint64_t value;
    std::size_t width;
  };
  const Case cases[] = {
      {"no MZ", 0, 'X', 1},
      {"e_lfanew past the head", 0x3C, 5000, 4},
      {"e_lfanew at the head's end", 0x3C, 4094, 4},
      {"e_lfanew near 4 GiB", 0x3C, 0xFFFFFFF0u, 4},
      {"no PE signature", test::kStandInPeOffset + 1, 'X', 1},
      {"neither PE32 nor PE32+", test::kStandInPeOffset + 24, 0x107, 2},
      {"optional header too short for entry 4", test::kStandInPeOffset + 20, 140, 2},
      {"directory of 4 entries", test::kStandInPeOffset + 24 + 108, 4, 4},
  };
  const std::string sound = SignedLikeAuthenticode(PackedFile({3}), 64);
  for (const Case& change : cases) {
    std::string file = sound;
    PutLittleEndian(file, change.at, change.value, change.width);
    EXPECT_FALSE(ReadPeSigningFields(Bytes(file), file.size()).has_value()) << change.what;
    EXPECT_FALSE(FindInstallerExtent(ReaderOf(file), file.size()).signature.has_value()) << change.what;
  }
  // Heads cut short anywhere, the empty one too, are no PE image.
  for (std::size_t length : {0u, 1u, 63u, 64u, 0x84u, 0x9Au, 303u}) {  // 303: the entry but its last byte
    EXPECT_FALSE(ReadPeSigningFields(Bytes(sound).first(length), length).has_value()) << length;
  }

  struct Entry {
    const char* what;
    std::uint64_t tableAt;
    std::uint64_t tableBytes;
  };
  const std::uint64_t at = sound.size() - 64;
  const Entry entries[] = {
      {"an empty table", at, 0},
      {"a table that ends in front of the file's end", at - 8, 64},
      {"a table past the file's end", at + 8, 64},
      {"a table not 8-byte aligned", at + 4, 60},
      {"a table in the header", 8, sound.size() - 8},
      {"offset and size that wrap", 0xFFFFFFF8u, 0x40},
  };
  for (const Entry& entry : entries) {
    std::string file = sound;
    PutLittleEndian(file, test::kStandInCertificateEntryAt, entry.tableAt, 4);
    PutLittleEndian(file, test::kStandInCertificateEntryAt + 4, entry.tableBytes, 4);
    const auto fields = ReadPeSigningFields(Bytes(file), file.size());
    ASSERT_TRUE(fields.has_value()) << entry.what;
    EXPECT_FALSE(CertificateTableEndsFile(*fields, file.size())) << entry.what;
    const InstallerExtent extent = FindInstallerExtent(ReaderOf(file), file.size());
    EXPECT_FALSE(extent.signature.has_value()) << entry.what;
    EXPECT_EQ(extent.contentEnd, file.size()) << entry.what;
  }
}

// Every amount of padding, with records and a payload start whose bytes are
// zeros where a shifted trailer would look for its end marker.
TEST(PeImageTest, ASignedInstallersPayloadEndsInFrontOfThePaddingForEveryAmountOfIt) {
  for (std::size_t extra = 0; extra < 8; ++extra) {
    for (const std::size_t programBytes : {std::size_t{700}, std::size_t{0x10000}, std::size_t{0x20000}}) {
      const std::string unsigned_ = PackedFile({0, 16 + extra}, programBytes);
      const std::string signed_ = SignedLikeAuthenticode(unsigned_);
      const InstallerExtent extent = FindInstallerExtent(ReaderOf(signed_), signed_.size());
      ASSERT_TRUE(extent.signature.has_value()) << extra;
      EXPECT_EQ(extent.contentEnd, unsigned_.size()) << "padding of " << (signed_.size() - 1496 - unsigned_.size())
                                                     << ", program of " << programBytes;
      const InstallerExtent plain = FindInstallerExtent(ReaderOf(unsigned_), unsigned_.size());
      EXPECT_FALSE(plain.signature.has_value());
      EXPECT_EQ(plain.contentEnd, unsigned_.size());
    }
  }
}

TEST(PeImageTest, AChecksumCountsTheSigningFieldsAsZeroOnlyInASignedFile) {
  const std::string unsigned_ = PackedFile({5});
  const std::string signed_ = SignedLikeAuthenticode(unsigned_);
  const auto plain = ChecksumZeroedRanges(FindInstallerExtent(ReaderOf(unsigned_), unsigned_.size()), 300);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].at, 300u);
  EXPECT_EQ(plain[0].bytes, 32u);
  const auto zeroed = ChecksumZeroedRanges(FindInstallerExtent(ReaderOf(signed_), signed_.size()), 300);
  ASSERT_EQ(zeroed.size(), 3u);
  EXPECT_EQ(zeroed[0].at, test::kStandInCheckSumAt);
  EXPECT_EQ(zeroed[0].bytes, 4u);
  EXPECT_EQ(zeroed[1].at, test::kStandInCertificateEntryAt);
  EXPECT_EQ(zeroed[1].bytes, 8u);
}

// Padding that is not all zero, or a trailer whose records do not reach it,
// leaves the payload ending at the table: the payload's reading then fails.
TEST(PeImageTest, APaddingOrChainThatDoesNotHoldEndsThePayloadAtTheTable) {
  const std::string unsigned_ = PackedFile({0, 14});  // 6 bytes of padding follow
  const std::string sound = SignedLikeAuthenticode(unsigned_);
  const std::size_t tableAt = sound.size() - 1496;
  ASSERT_EQ(tableAt - unsigned_.size(), 6u);
  struct Case {
    const char* what;
    std::size_t at;
  };
  const Case cases[] = {
      {"padding, first byte", unsigned_.size()},
      {"padding, last byte", tableAt - 1},
      {"end marker", unsigned_.size() - 8},
      {"payload start", unsigned_.size() - 4},
      {"a record's length", 700 + 120},
  };
  for (const Case& damage : cases) {
    std::string file = sound;
    file[damage.at] = static_cast<char>(file[damage.at] ^ 1);
    const InstallerExtent extent = FindInstallerExtent(ReaderOf(file), file.size());
    EXPECT_TRUE(extent.signature.has_value()) << damage.what;
    EXPECT_EQ(extent.contentEnd, tableAt) << damage.what;
  }
}

}  // namespace
}  // namespace qel
