// The release block of the installer program, on the packer's side: the
// settings a vendor gives to "build" and their checks, the block filled in
// the program copy inside an installer with the installer's checksum, the
// block read back by "show" and "verify", and the comparison of an
// installer's program with the kit's own.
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

// Throws PackError naming what does not hold: the checks of the build's own
// settings, and the placeholder address unless allowPlaceholder.
void RequireReleaseSettings(const ReleaseSettings& settings, bool allowPlaceholder);

// The offset of the one release block in the first `length` bytes of the
// file; nothing when there is none. Throws PackError when the file cannot be
// read or holds two.
std::optional<std::uint64_t> FindReleaseBlockInFile(const std::filesystem::path& file,
                                                    std::uint64_t length = UINT64_MAX);

// Fills the block at blockOffset of the open installer file of `size`
// bytes (its program copy, payload and trailer all written) and writes the
// checksum of the whole file into its slot. Throws PackError.
ReleaseChecksum FillReleaseBlock(int fd, std::uint64_t size, std::uint64_t blockOffset,
                                 const ReleaseSettings& settings);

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

// RequireSameProgram with the installer's payload start, then the checksum of
// a filled release block; the proof's line, or PackError.
std::string ProveProgramAndRelease(const std::filesystem::path& installer,
                                   const std::filesystem::path& program);

}  // namespace qel::pack
