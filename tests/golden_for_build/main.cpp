// golden_for_build NAME: prints tests/golden/NAME.txt as this build shows the
// screen (its own version lines in place of the defaults), for the scripts
// that compare a real terminal with the golden screens.
// golden_for_build --text FILE: the same for a plain text of a terminal's
// rows (the version lines are as long in every build, so nothing moves).
// golden_for_build --has-default-settings: exit status 0 when this build's
// settings are the ones the golden screens were recorded with (only then
// does a screen that shows the support address match its golden).
// golden_for_build --support-address: prints this build's support address.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "qel_settings.h"
#include "qel_settings_defaults.h"
#include "support/golden_screen.h"

namespace {

void Replace(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc >= 2 ? argv[1] : "";
  if (argc == 2 && first == "--has-default-settings") return qel::test::BuildHasDefaultSettings() ? 0 : 1;
  if (argc == 2 && first == "--support-address") return std::printf("%.*s\n", static_cast<int>(qel::settings::kSupportEmail.size()), qel::settings::kSupportEmail.data()) < 0 ? 1 : 0;
  if (argc != 2 && !(argc == 3 && first == "--text")) {
    std::fputs("Usage: golden_for_build NAME | --text FILE | --has-default-settings | --support-address\n", stderr);
    return 2;
  }
  try {
    if (first == "--text") {
      std::ifstream in(argv[2], std::ios::binary);
      if (!in) throw std::runtime_error(std::string("cannot read ") + argv[2]);
      std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      Replace(text, qel::settings::defaults::kDefaultVersionLine, qel::settings::kDefaultVersionLine);
      Replace(text, qel::settings::defaults::kPlusVersionLine, qel::settings::kPlusVersionLine);
      std::fputs(text.c_str(), stdout);
      return 0;
    }
    const qel::ScreenImage screen = qel::test::WithBuildSettings(qel::test::LoadGoldenScreen(argv[1]));
    std::fputs(qel::test::FormatGoldenScreen(screen).c_str(), stdout);
  } catch (const std::exception& problem) {
    std::fprintf(stderr, "golden_for_build: %s\n", problem.what());
    return 1;
  }
  return 0;
}
