// The notice shown instead of the screen while the terminal is smaller than
// the 80 x 25 cells the screen needs. It says what the program is doing
// meanwhile, and where the program waits for a choice it may be left from
// there.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/charset.h"

namespace qel {

enum class NoticeKind {
  kWaitingForKey,  // the program waits for a key: enlarging is the way on
  kMayLeave,       // it waits for a choice, and Esc, q or Ctrl+C leave it
  kWorking,        // it works on, unseen
};

// The notice's text, with the program's name and both sizes.
std::string SizeNoticeText(std::string_view applicationName, NoticeKind kind, int width, int height,
                           Charset charset);

// The bytes that clear the terminal and show the text, wrapped at word
// boundaries to the terminal's width and cut to its height.
std::string RenderSizeNotice(const std::string& text, int width, int height);

}  // namespace qel
