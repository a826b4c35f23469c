// golden_for_build NAME: prints tests/golden/NAME.txt as this build shows the
// screen (its own version lines in place of the defaults), for the scripts
// that compare a real terminal with the golden screens.
#include <cstdio>
#include <exception>

#include "support/golden_screen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: golden_for_build NAME   (a golden screen of tests/golden, without .txt)\n",
               stderr);
    return 2;
  }
  try {
    const qel::ScreenImage screen = qel::test::WithBuildSettings(qel::test::LoadGoldenScreen(argv[1]));
    std::fputs(qel::test::FormatGoldenScreen(screen).c_str(), stdout);
  } catch (const std::exception& problem) {
    std::fprintf(stderr, "golden_for_build: %s\n", problem.what());
    return 1;
  }
  return 0;
}
