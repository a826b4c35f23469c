// The notice a front end shows instead of the screen while its window is
// smaller than the 80 x 25 cells the screen needs: what it says, and how it
// is laid out in the window. It says what the program is doing meanwhile,
// where the program waits for a choice it may be left from there, and after
// the work any key ends the run. How the lines reach the window is each front
// end's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console/front_end.h"

namespace qel {

enum class NoticeKind {
  kWaitingForKey,  // the program waits for a key: enlarging is the way on
  kMayLeave,       // it waits for a choice, and Esc, q or Ctrl+C leave it
  kWorking,        // it works on, unseen
  kWorkDone,       // the work is done and it waits for the key that ends the run
};

// The notice's text, with the program's name and both sizes; timesSign stands
// between a width and a height ("×" where the window can show it, else "x"),
// in the text's own character set.
std::string SizeNoticeText(std::string_view applicationName, NoticeKind kind, int width, int height,
                           std::string_view timesSign);

// The text's lines in a window of width x height: each of its paragraphs
// (separated by LF) from a line of its own, wrapped at word boundaries
// (a size such as "80 × 25" is never broken), a word wider than the window
// cut over several lines, and no more lines than the window has. The text is
// UTF-8 or Latin-1: a byte that continues a UTF-8 character takes no column.
std::vector<std::string> SizeNoticeLines(const std::string& text, int width, int height);

// A key that leaves a wait that may be left, at the notice: Esc, q or Ctrl+C.
bool IsNoticeLeaveKey(const DosKey& key);

}  // namespace qel
