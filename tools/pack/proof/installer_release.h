// The release block of an installer's program as the proof reads it: where
// the program ends, the block found and read back, the settings it carries,
// and the comparison of an installer's program with the kit's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/release_block.h"

namespace qel::pack {

// Where the program of an installer file ends: the payload start its
// trailer names when that lies inside the file, else the file's end.
std::uint64_t ProgramEnd(const std::filesystem::path& installer);

// The settings the kit was built with.
ReleaseSettings KitReleaseSettings();

// The offset of the one release block in the first `length` bytes of the
// file; nothing when there is none. Throws PackError when the file cannot be
// read or holds two.
std::optional<std::uint64_t> FindReleaseBlockInFile(const std::filesystem::path& file,
                                                    std::uint64_t length = UINT64_MAX);

// The release block of an installer file's program, as read.
struct InstallerRelease {
  std::optional<std::uint64_t> offset;  // nothing: the program has no block
  ReleaseBlockBytes bytes{};
  ReadReleaseBlock read;
};
InstallerRelease ReadInstallerRelease(const std::filesystem::path& installer, std::uint64_t programEnd);

// The settings a filled release block of the installer carries; the kit's
// for an empty block or none.
ReleaseSettings InstallerReleaseSettings(const std::filesystem::path& installer);

// Throws PackError unless the first payloadStart bytes of the installer are
// the program file byte for byte, the release block aside (the kit's program
// carries it empty).
void RequireSameProgram(const std::filesystem::path& installer, std::uint64_t payloadStart,
                        const std::filesystem::path& program);

// RequireSameProgram with the installer's payload start, then the release
// block: filled (an empty one is refused: the packer fills it in every
// installer it builds) and its checksum holding; the proof's line, or
// PackError.
std::string ProveProgramAndRelease(const std::filesystem::path& installer,
                                   const std::filesystem::path& program);

}  // namespace qel::pack
