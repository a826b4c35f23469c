#include "files/release_settings.h"

#include "platform/run/program_image.h"
#include "qel_settings.h"

namespace qel {
namespace {

// Found by the packer in this file's bytes and filled in its copy; nothing
// writes it here.
QEL_KEPT_IN_THE_PROGRAM constinit ReleaseBlockBytes releaseBlock = EmptyReleaseBlock();

}  // namespace

std::span<std::uint8_t, kReleaseBlockBytes> ProgramReleaseBlock() {
  std::uint8_t* bytes = releaseBlock.data();
  // The compiler must not take the block for the constant it is built with:
  // its bytes are read as the file holds them.
  asm volatile("" : "+r"(bytes));
  return std::span<std::uint8_t, kReleaseBlockBytes>(bytes, kReleaseBlockBytes);
}

ReadReleaseBlock ReadProgramReleaseBlock() { return ReadReleaseBlockBytes(ProgramReleaseBlock()); }

ReleaseSettings ProgramReleaseSettings() {
  const ReadReleaseBlock block = ReadProgramReleaseBlock();
  if (block.state == ReleaseBlockState::kFilled) return block.filled.settings;
  return {std::string(settings::kSupportEmail), std::string(settings::kDefaultVersionLine),
          std::string(settings::kPlusVersionLine)};
}

}  // namespace qel
