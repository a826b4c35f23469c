/*
 * Cuts a text at every bar into views of the caller's characters, which must outlive them.
 */
#include "tui/box_text.h"

namespace qel {

std::vector<std::string_view> BoxTextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t bar = text.find('|');
    lines.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return lines;
    text.remove_prefix(bar + 1);
  }
}

}  // namespace qel
