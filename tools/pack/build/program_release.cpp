#include "pack/build/program_release.h"

#include <cstring>
#include <string>

#include "core/installer_checksum.h"
#include "core/posix/write_all.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"

namespace qel::pack {

void RequireReleaseSettings(const ReleaseSettings& settings, bool allowPlaceholder) {
  if (const std::string problem = ReleaseSettingsProblem(settings); !problem.empty()) {
    throw PackError(problem);
  }
  std::string address = settings.supportAddress;
  std::string placeholder = QEL_PLACEHOLDER_SUPPORT_ADDRESS;
  for (std::string* text : {&address, &placeholder}) {
    for (char& c : *text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (address == placeholder && !allowPlaceholder) {
    throw PackError("the support address is the placeholder " + QuotedName(settings.supportAddress) +
                    ", which no customer can write to; name the real one with --support-address "
                    "ADDR (or give --allow-placeholder for an installer that is not released)");
  }
}

ReleaseChecksum FillReleaseBlock(int fd, std::uint64_t size, std::uint64_t blockOffset,
                                 const ReleaseSettings& settings) {
  const ReleaseBlockBytes block = MakeFilledReleaseBlock(settings, QEL_KIT_VERSION, blockOffset);
  const auto fail = [](const char* what, int error) {
    throw PackError(std::string("cannot ") + what + " the release block of the installer (" +
                    std::strerror(error) + "): check the space and the output's directory");
  };
  if (const int error = posix::WriteAllAt(fd, block, static_cast<off_t>(blockOffset)); error != 0) {
    fail("write", error);
  }
  const ChecksumResult sum = InstallerChecksum(fd, size, blockOffset + kReleaseChecksumAt);
  if (!sum.read) throw PackError("cannot read the installer back to sum it (" + sum.problem + ")");
  if (const int error =
          posix::WriteAllAt(fd, sum.checksum, static_cast<off_t>(blockOffset + kReleaseChecksumAt));
      error != 0) {
    fail("write the checksum into", error);
  }
  return sum.checksum;
}

}  // namespace qel::pack
