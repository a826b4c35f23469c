// The two programs an installer is built from, as the kit carries them: an
// installed packer finds them in the kit's directory, which lies at a fixed
// place relative to its own (bin/../lib/qel-upgrade); a packer run from the
// build tree finds them beside itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qel::pack {

// The kit's copy of fileName ("upgr62" or "pkunzip.exe"). Throws PackError
// naming the places looked at and the option that names the file instead.
std::filesystem::path FindKitFile(std::string_view fileName, std::string_view option);

}  // namespace qel::pack
