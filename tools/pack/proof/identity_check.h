// Telling, from a file's bytes, whether it is this kit's installer program
// or extractor, and whether the installer deciphers with the keys the packer
// enciphers with (payload/identity_mark.h has the mark's layout).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/identity_mark.h"
#include "pack/key_fingerprint.h"

namespace qel::pack {

// How far into a file the mark of a program of this kit may lie: the kit's
// programs are a few megabytes, and their mark stands in their data, in
// front of any debugging information. A file that holds none in its first
// 64 MiB is none of them, however large it is.
inline constexpr std::uint64_t kMarkSearchBytes = std::uint64_t{64} << 20;

// The first valid mark in bytes.
std::optional<IdentityMark> FindIdentityMark(std::span<const std::uint8_t> bytes);
// The first valid mark in `length` bytes of a file from `offset`, read in
// pieces. Throws PackError when the file cannot be read.
std::optional<IdentityMark> FindIdentityMarkInFile(const std::filesystem::path& file,
                                                   std::uint64_t offset = 0,
                                                   std::uint64_t length = UINT64_MAX);

// Why a file whose mark is `found` cannot be used as `wanted`, or an empty
// string when it can. `what` names the file in the message ("the program
// \"x\""). For the installer the key fingerprint must be the packer's.
std::string IdentityProblem(const std::optional<IdentityMark>& found, ProgramKind wanted,
                            const std::string& what);

// The installer a program's mark names, Linux or Windows: the kind a built
// installer is made of (kInstaller for a program without a mark, which is
// then refused as that), and the extractor that goes with it, so that a
// Linux and a Windows program are never put into one installer.
ProgramKind InstallerKindOf(const std::optional<IdentityMark>& found);
ProgramKind ExtractorKindFor(ProgramKind installer);

}  // namespace qel::pack
