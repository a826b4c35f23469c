// The size notice (platform/console/size_notice.h) on a terminal: its text in
// the terminal's character set, and the bytes that show it.
#pragma once

#include <string>
#include <string_view>

#include "platform/console/size_notice.h"
#include "platform/terminal/charset.h"

namespace qel {

// The notice's text, with the program's name and both sizes.
std::string SizeNoticeText(std::string_view applicationName, NoticeKind kind, int width, int height,
                           Charset charset);

// The bytes that clear the terminal and show the text, wrapped at word
// boundaries to the terminal's width and cut to its height.
std::string RenderSizeNotice(const std::string& text, int width, int height);

}  // namespace qel
