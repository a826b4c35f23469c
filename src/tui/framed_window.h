// A window with a double-line frame, a blank margin on both sides, an optional
// title in the top border, `|`-separated text lines and an optional shadow.
#pragma once

#include <string_view>

namespace qel {

void DrawFramedWindow(int left, int right, int top, int height, int frameColour, int background,
                      std::string_view text, int textColour, int shadow, std::string_view title);

}  // namespace qel
