// The installer that the field tests run: built once by the packer from a
// stand-in program, the built extractor and the demo's plus edition.
#pragma once

#include <filesystem>

namespace qel::test {

// Its path; empty when the packer could not build it.
std::filesystem::path FieldKitInstaller();

}  // namespace qel::test
