#include "pack/dry_run/closing_lines.h"

#include "pack/shown_name.h"

namespace qel::pack {
namespace {

// What a terminal program sends to leave its alternate screen.
constexpr std::string_view kMainScreen = "\x1b[?1049l";

}  // namespace

std::vector<std::string> ClosingLines(std::string_view output) {
  const std::size_t back = output.rfind(kMainScreen);
  if (back == std::string_view::npos) return {};
  std::string_view rest = output.substr(back + kMainScreen.size());
  std::vector<std::string> lines;
  std::string line;
  const auto finish = [&] {
    const std::size_t last = line.find_last_not_of(' ');
    if (last != std::string::npos) lines.push_back(ShownName(line.substr(0, last + 1)));
    line.clear();
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\x1b') {
      // A control sequence, ESC [ parameters final, or ESC and one character.
      if (i + 1 < rest.size() && rest[i + 1] == '[') {
        i += 2;
        while (i < rest.size() && !(rest[i] >= 0x40 && rest[i] <= 0x7E)) ++i;
      } else {
        ++i;
      }
    } else if (c == '\n') {
      finish();
    } else if (c != '\r') {
      line += c;
    }
  }
  finish();
  return lines;
}

}  // namespace qel::pack
