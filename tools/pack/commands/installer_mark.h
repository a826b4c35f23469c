// The first question about a file given as an installer: does it carry an
// installer's identity mark at all? A file that does not (a text, another
// program, a mere extractor) is refused with that, before its bytes are read
// as records, so that the message tells what the file is not rather than
// which record field it happens to break.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/identity_mark.h"

namespace qel::pack {

struct InstallerMark {
  IdentityMark mark;
  // Where the program ends and its payload begins; the file's size for a
  // bare program (or one whose last bytes only look like a trailer).
  std::uint64_t programEnd = 0;
};

// Throws PackError "... carries no installer's identity mark: it is not an
// installer of this kit" unless the file's program carries one.
InstallerMark RequireInstallerMark(const std::string& path);

}  // namespace qel::pack
