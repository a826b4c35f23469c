/*
 * Fits the size notice to the terminal: the sign between the sizes follows the character set, and
 * each wrapped line gets its own cursor move.
 */
#include "platform/terminal/size_notice.h"

#include <vector>

#include "platform/terminal/screen_writer.h"

namespace qel {

std::string SizeNoticeText(std::string_view applicationName, NoticeKind kind, int width, int height,
                           Charset charset) {
  const std::string_view by = charset == Charset::kUtf8     ? "\u00d7"
                              : charset == Charset::kLatin1 ? "\xd7"
                                                            : "x";
  return SizeNoticeText(applicationName, kind, width, height, by);
}

// RenderChanges can leave the line-drawing set shifted in, which would turn letters into lines.
std::string RenderSizeNotice(const std::string& text, int width, int height) {
  // In the terminal's own character set, in its default colours.
  std::string out = "\x1b(B\x1b[0m\x1b[2J";
  const std::vector<std::string> lines = SizeNoticeLines(text, width, height);
  // CursorTo counts from 1: index 2 gives ESC [3H.
  for (std::size_t row = 0; row < lines.size(); ++row) out += CursorTo(static_cast<int>(row) + 1, 1) + lines[row];
  return out;
}

}  // namespace qel
