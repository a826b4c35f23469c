// The lines the program leaves on the terminal's main screen at its end (the
// last message, the error report, the refusal to start), broken at blanks to
// the window's width, so that the terminal never breaks them inside a word:
// the support address of the failure message must stay whole to be copied.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// The text with its lines (separated by LF) broken at blanks into lines of at
// most width columns. A word never breaks, even one wider than the window;
// a word of punctuation only ("!!") goes with the word before it, so that no
// line starts with it. Blanks where a line breaks are dropped; a line's
// leading blanks start each of the lines it is broken into. Any number of
// lines, and empty ones, keep their places. width < 1: the text as it is.
std::string WrapAtBlanks(std::string_view text, int width);

}  // namespace qel
