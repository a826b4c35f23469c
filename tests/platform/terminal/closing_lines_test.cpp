#include "platform/terminal/closing_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qel {
namespace {

constexpr std::string_view kFailure =
    "An error occurred while performing the upgrade. Please contact me at "
    "support.for.the.qel.plus.edition@help-desk.example.com for a replacement file.";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(WrapAtBlanksTest, BreaksEachLineAtBlanksToTheWidth) {
  const struct {
    std::string_view text;
    int width;
    std::string expected;
  } cases[] = {
      // Each line of the text on lines of its own, however many there are;
      // an empty one stays.
      {"Your QEL was upgraded to the plus version.\nThank you very much for registering !!", 80,
       "Your QEL was upgraded to the plus version.\nThank you very much for registering !!"},
      {"Your QEL was upgraded to the plus version.\nThank you very much for registering !!", 30,
       "Your QEL was upgraded to the\nplus version.\nThank you very much for\nregistering !!"},
      {"one\n\ntwo\nthree", 80, "one\n\ntwo\nthree"},
      // A word of punctuation goes with the word before it.
      {"Thank you very much for registering !!", 37, "Thank you very much for\nregistering !!"},
      // A line as wide as the window fits; the blank where it breaks goes.
      {"abc def", 7, "abc def"},
      {"abc def", 6, "abc\ndef"},
      // A word wider than the window stays whole.
      {"to averyveryverylongword now", 8, "to\naveryveryverylongword\nnow"},
      // An item's leading blanks start each of its lines.
      {"Because:\n  the disk is full and cannot hold it", 20,
       "Because:\n  the disk is full\n  and cannot hold it"},
      // No width known: the text as it is.
      {"abc def", 0, "abc def"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrapAtBlanks(c.text, c.width), c.expected) << c.text << " at " << c.width;
  }
}

// Whatever the width, no line is wider than it unless it is one word, and
// every word of the failure message, the address among them, comes whole and
// in order.
TEST(WrapAtBlanksTest, KeepsEveryWordWholeAtEveryWidth) {
  const std::string text = std::string(kFailure) + "\n(The extractor ended with status 1.)\n  one obstacle\n  another";
  // Where each line of the text starts, counted in words: a line starts there.
  std::set<std::size_t> paragraphStarts;
  std::size_t counted = 0;
  for (const std::string& line : Lines(text)) {
    paragraphStarts.insert(counted);
    counted += Words(line).size();
  }
  for (int width = 1; width <= 100; ++width) {
    std::vector<std::string> words;
    std::set<std::size_t> lineStarts;
    for (const std::string& line : Lines(WrapAtBlanks(text, width))) {
      const std::vector<std::string> lineWords = Words(line);
      ASSERT_FALSE(lineWords.empty()) << "an empty line at " << width;
      if (lineWords.size() > 1) {
        EXPECT_LE(static_cast<int>(line.size()), width) << "|" << line << "|";
      }
      EXPECT_NE(line.back(), ' ') << "|" << line << "|";
      lineStarts.insert(words.size());
      words.insert(words.end(), lineWords.begin(), lineWords.end());
    }
    EXPECT_EQ(words, Words(text)) << "at " << width;
    EXPECT_TRUE(std::includes(lineStarts.begin(), lineStarts.end(), paragraphStarts.begin(), paragraphStarts.end()))
        << "a line of the text does not start a line at " << width;
  }
}

}  // namespace
}  // namespace qel
