// The files of a plus tree that an installer does not carry: what a build
// left out (by --exclude) or could not pack, found by comparing the tree
// with the installer's records after the fact.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace qel::pack {

// Every file below directory (anything but a folder) whose record name is
// none of recordNames, as its path below directory with `/` between the
// levels, in byte order. Throws PackError when the tree cannot be read.
std::vector<std::string> FilesNotPacked(const std::filesystem::path& directory,
                                        const std::set<std::string>& recordNames);

}  // namespace qel::pack
