// Filling a release block, which only the packer does. It lives apart from
// the reading, so that the installer program does not link it.
#include <algorithm>
#include <cstddef>

#include "core/identity_mark.h"
#include "core/release_block.h"

namespace qel {
namespace {

using namespace release_block_layout;

void Put(ReleaseBlockBytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutField(ReleaseBlockBytes& bytes, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

ReleaseBlockBytes MakeFilledReleaseBlock(const ReleaseSettings& settings, std::string_view kitVersion,
                                         std::uint64_t blockOffset) {
  // Made field by field, never from a copy of the empty block: the program
  // that reads blocks must hold no second one in its bytes for the packer
  // to find.
  ReleaseBlockBytes bytes{};
  PutField(bytes, 0, kReleaseBlockMagic);
  Put(bytes, 16, kReleaseBlockLayoutVersion, 4);
  Put(bytes, kStateAt, kFilled, 4);
  Put(bytes, kOffsetAt, blockOffset, 8);
  PutField(bytes, kAddressAt, settings.supportAddress.substr(0, kSupportAddressMaxBytes));
  PutField(bytes, kInstalledAt, settings.installedLine.substr(0, kInstalledLineBytes));
  PutField(bytes, kPlusAt, settings.plusLine.substr(0, kPlusLineBytes));
  PutField(bytes, kKitVersionAt, kitVersion.substr(0, kKitVersionMaxBytes));
  Put(bytes, kCheckAt, Fnv1a(std::span(bytes).first(kCheckAt)), 8);
  return bytes;
}

}  // namespace qel
