// The notice shown instead of the screen while the terminal is smaller than
// the 80 x 25 cells the screen needs.
#pragma once

#include <string>

namespace qel {

// The notice's text, with its sizes.
std::string SizeNoticeText(int width, int height, bool utf8);

// The bytes that clear the terminal and show the notice, wrapped at word
// boundaries to the terminal's width and cut to its height.
std::string RenderSizeNotice(int width, int height, bool utf8);

}  // namespace qel
