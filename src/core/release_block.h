// The release block: the texts a released installer shows and writes, and
// the checksum of the whole installer, in the installer program's own bytes
// beside its identity mark. The program is built with an empty block; the
// packer fills the block of its copy inside each installer it makes, so one
// build of the kit releases installers with any support address and version
// lines.
//
// A block is 272 bytes, numbers little-endian:
//     0  16  the magic
//    16   4  the layout version (1), also in an empty block
//    20   4  the state: 0 empty, 1 filled
//    24   8  the offset of the block in the installer file
//    32  56  the support address, padded with 0 bytes (1 to 54 characters)
//    88  59  the installed version line (QEL 6.2's, written when qel.vrs is missing)
//   147  61  the plus version line (written after a successful upgrade)
//   208  24  the kit version that filled the block, padded with 0 bytes
//   232   8  FNV-1a of the 232 bytes before it
//   240  32  the checksum of the installer (see InstallerChecksum)
// An empty block is the magic and the layout version followed by 0 bytes
// only: the program then uses the settings it was built with and has no
// checksum to check, as for an installer made by another tool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel {

inline constexpr std::size_t kReleaseBlockBytes = 272;
using ReleaseBlockBytes = std::array<std::uint8_t, kReleaseBlockBytes>;

inline constexpr std::string_view kReleaseBlockMagic = "QEL62plus\x1E" "Block\x1F";
static_assert(kReleaseBlockMagic.size() == 16);
inline constexpr std::uint32_t kReleaseBlockLayoutVersion = 1;

inline constexpr std::size_t kReleaseChecksumBytes = 32;
inline constexpr std::size_t kReleaseChecksumAt = 240;  // the checksum slot, within the block
inline constexpr std::size_t kSupportAddressMaxBytes = 54;
inline constexpr std::size_t kInstalledLineBytes = 59;
inline constexpr std::size_t kPlusLineBytes = 61;
inline constexpr std::size_t kKitVersionMaxBytes = 24;

using ReleaseChecksum = std::array<std::uint8_t, kReleaseChecksumBytes>;

// Where the fields lie, for the block's reading and its filling.
namespace release_block_layout {
inline constexpr std::size_t kStateAt = 20;
inline constexpr std::size_t kOffsetAt = 24;
inline constexpr std::size_t kAddressAt = 32;
inline constexpr std::size_t kAddressField = 56;
inline constexpr std::size_t kInstalledAt = 88;
inline constexpr std::size_t kPlusAt = 147;
inline constexpr std::size_t kKitVersionAt = 208;
inline constexpr std::size_t kCheckAt = 232;
inline constexpr std::uint32_t kFilled = 1;
static_assert(kAddressAt + kAddressField == kInstalledAt && kInstalledAt + kInstalledLineBytes == kPlusAt &&
              kPlusAt + kPlusLineBytes == kKitVersionAt &&
              kKitVersionAt + kKitVersionMaxBytes == kCheckAt && kCheckAt + 8 == kReleaseChecksumAt &&
              kReleaseChecksumAt + kReleaseChecksumBytes == kReleaseBlockBytes);
}  // namespace release_block_layout

struct ReleaseSettings {
  std::string supportAddress;
  std::string installedLine;
  std::string plusLine;
};

// What a filled block holds.
struct FilledReleaseBlock {
  ReleaseSettings settings;
  std::string kitVersion;
  std::uint64_t blockOffset = 0;  // where the block lies in the installer file
  ReleaseChecksum checksum{};
};

enum class ReleaseBlockState {
  kEmpty,    // the build's settings, no checksum
  kFilled,   // settings and checksum of a packed installer
  kDamaged,  // neither: the bytes were changed after the packer wrote them
};

struct ReadReleaseBlock {
  ReleaseBlockState state = ReleaseBlockState::kDamaged;
  FilledReleaseBlock filled;  // for kFilled only
};

// The block a program is built with.
constexpr ReleaseBlockBytes EmptyReleaseBlock() {
  ReleaseBlockBytes bytes{};
  for (std::size_t i = 0; i < kReleaseBlockMagic.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(kReleaseBlockMagic[i]);
  }
  bytes[16] = static_cast<std::uint8_t>(kReleaseBlockLayoutVersion);
  return bytes;
}

// Whether the 272 bytes begin with the magic and this layout version: a block,
// whatever it holds.
bool IsReleaseBlock(std::span<const std::uint8_t> bytes);

// Reads a block (the magic is not compared: a program reads its own block).
ReadReleaseBlock ReadReleaseBlockBytes(std::span<const std::uint8_t, kReleaseBlockBytes> bytes);

// A filled block with the checksum slot zero; the packer writes the checksum
// into the slot once the whole installer is written.
ReleaseBlockBytes MakeFilledReleaseBlock(const ReleaseSettings& settings, std::string_view kitVersion,
                                         std::uint64_t blockOffset);

// What is wrong with the settings, in words for the vendor; empty when they
// are sound: the installed line 59 characters and the plus line 61, printable
// ASCII (so no CR, LF or Ctrl-Z); the address one word of 1 to 54 printable
// characters without a blank or `|` (the failure box wraps at blanks and
// breaks at `|`).
std::string ReleaseSettingsProblem(const ReleaseSettings& settings);

// The checksum as 64 hexadecimal digits.
std::string ChecksumText(const ReleaseChecksum& checksum);

}  // namespace qel
