/*
 * Checks that a text split at | gives one line more than it has separators, so the empty text
 * gives one empty line, and leading, doubled or trailing separators give empty lines too.
 */
#include "tui/box_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qel {
namespace {

TEST(BoxText, LinesAreThePartsBetweenTheSeparators) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {""}},
      {"abc", {"abc"}},
      {"one|two", {"one", "two"}},
      {"|a||b|", {"", "a", "", "b", ""}},
      {"Decoding Step-Up File...||    0 % done", {"Decoding Step-Up File...", "", "    0 % done"}},
  };
  for (const auto& c : cases) EXPECT_EQ(BoxTextLines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace qel
