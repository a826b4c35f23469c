// The room a built installer's upgrade needs at its peak in a product
// directory that holds none of its files yet: the figure its installer
// measures against the free room before it writes anything (in blocks of
// 4 KiB), for the vendor's reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qel::pack {

// None when the file carries no payload the installer would read.
std::optional<std::int64_t> UpgradePeakNeed(const std::filesystem::path& installer);

// "402 MB" style: bytes in millions, rounded up.
std::string MegabytesText(std::int64_t bytes);

// The question of the installer says "about 4MB": an upgrade that needs more
// than twice that deserves a word to the vendor.
inline constexpr std::int64_t kQuestionsRoomBytes = 8 * 1000 * 1000;

}  // namespace qel::pack
