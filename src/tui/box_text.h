// A box text: its lines separated by `|`.
#pragma once

#include <string_view>
#include <vector>

namespace qel {

// The parts between the separators: n separators give n + 1 lines, the last
// one empty after a final `|` (a box counts it in its height, and shows no
// text on it).
std::vector<std::string_view> BoxTextLines(std::string_view text);

}  // namespace qel
