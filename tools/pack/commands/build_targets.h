// The systems one build run makes installers for: "--target linux",
// "windows", or both at once ("linux,windows" or "all"), each into its own
// output. One target writes OUT itself; several make OUT a directory that
// holds each system's installer where a build tree keeps its programs:
// OUT/upgr62.exe for Linux and OUT/windows/upgr62.exe for Windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "pack/kit_files.h"

namespace qel::pack {

// The targets a --target value names, each once, Linux first; nothing for
// a value that names anything else.
std::optional<std::vector<KitTarget>> ParseTargetList(std::string_view value);

// Where the installer for target goes when one run builds several.
std::filesystem::path TargetOutput(const std::filesystem::path& directory, KitTarget target);

// Finds the kit's programs of every target before anything is built, so
// that a kit without its Windows programs is refused before the Linux
// installer is written. Throws PackError as FindKitFile does.
void RequireKitProgramsOf(const std::vector<KitTarget>& targets);

// Makes the directory of a build for several targets (and its windows
// folder), or throws PackError when it exists and is no directory.
void PrepareTargetDirectory(const std::filesystem::path& directory, const std::vector<KitTarget>& targets);

}  // namespace qel::pack
