// The two programs an installer is built from, as the kit carries them: an
// installed packer finds them in the kit's directory, which lies at a fixed
// place relative to its own (bin/../lib/qel-upgrade); a packer run from the
// build tree finds them beside itself. The Windows console programs lie in
// the folder "windows" of either place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/identity_mark.h"

namespace qel::pack {

// The system an installer is built for.
enum class KitTarget { kLinux, kWindows };

// "linux" or "windows"; nothing for any other word.
std::optional<KitTarget> ParseKitTarget(std::string_view word);
std::string_view KitTargetWord(KitTarget target);

// The installer program a target's installer is made of, and the target of
// an installer program's kind (Linux for anything but the Windows one).
ProgramKind InstallerKindFor(KitTarget target);
KitTarget TargetOfInstaller(ProgramKind installer);

// The kit's file names of a target's programs: "upgr62" or "upgr62.exe", and
// "pkunzip.exe" for both.
std::string_view KitProgramName(KitTarget target);

// The kit's copy of fileName for target. Throws PackError naming the places
// looked at and the option that names the file instead.
std::filesystem::path FindKitFile(std::string_view fileName, std::string_view option,
                                  KitTarget target = KitTarget::kLinux);

}  // namespace qel::pack
