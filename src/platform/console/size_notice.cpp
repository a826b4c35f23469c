/*
 * Composes the message for a window that is too small and breaks it into lines that fit.
 * SizeNoticeText gives one string, in which an LF starts a new paragraph; SizeNoticeLines takes
 * such a string, splits it at the LFs, then into words, and fills lines up to the width. Widths
 * are counted in characters, not bytes, so that a multi-byte times sign does not shorten a line.
 * Nothing is kept between calls.
 */
#include "platform/console/size_notice.h"

#include <algorithm>

#include "platform/console/screen.h"

namespace qel {
namespace {

// Columns a UTF-8 (or Latin-1) text takes: one for each character (the notice
// has no wide ones; a Latin-1 byte of the upper half counts as a character).
int Columns(const std::string& text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first count characters of a UTF-8 text.
std::string FirstColumns(const std::string& text, int count) {
  // Stops at the first byte of character count + 1, not right after that of character count, so
  // continuation bytes stay with their character: "a×b" in UTF-8 with count 2 gives three bytes.
  std::size_t end = 0;
  for (int seen = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return text.substr(0, end);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text's words; a size ("80 x 25;") stays one, so that a line never
// ends inside it.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> units;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool by = words[i] == "\u00d7" || words[i] == "\xd7" || words[i] == "x";
    // Joins only between digits: "80", "x", "25;" become "80 x 25;", while an "x" between other
    // words stays a word. Two spaces in a row yield an empty word, hence the empty() tests before
    // back() and front().
    if (by && !units.empty() && !units.back().empty() && IsDigit(units.back().back()) &&
        i + 1 < words.size() && !words[i + 1].empty() && IsDigit(words[i + 1].front())) {
      units.back() += ' ' + words[i] + ' ' + words[i + 1];
      ++i;
    } else {
      units.push_back(words[i]);
    }
  }
  return units;
}

void AppendWrapped(std::vector<std::string>& lines, const std::string& text, int width) {
  lines.emplace_back();
  for (std::string word : Words(text)) {
    // The 1 is the joining space: at width 10, "at least" and "80 x 25;" would take 8 + 1 + 8 =
    // 17, so the size starts a new line.
    if (!lines.back().empty() && Columns(lines.back()) + 1 + Columns(word) > width) lines.emplace_back();
    // A word wider than the window is cut over several lines.
    while (Columns(word) > width) {
      if (!lines.back().empty()) lines.emplace_back();
      lines.back() = FirstColumns(word, width);
      word = word.substr(lines.back().size());
      lines.emplace_back();
    }
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
}

std::vector<std::string> WrapParagraphs(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further LF, find returns npos and min makes it the text's end; start then passes
    // the size and the loop ends.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    AppendWrapped(lines, text.substr(start, end - start), width);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string SizeNoticeText(std::string_view applicationName, NoticeKind kind, int width, int height,
                           std::string_view timesSign) {
  const std::string by = ' ' + std::string(timesSign) + ' ';
  std::string text = "The " + std::string(applicationName) + " needs a terminal of at least " +
                     std::to_string(kScreenColumns) + by + std::to_string(kScreenRows) +
                     "; this one has " + std::to_string(width) + by + std::to_string(height) + ".";
  switch (kind) {
    case NoticeKind::kWaitingForKey: return text + " Please enlarge the window.";
    case NoticeKind::kMayLeave:
      return text + " Please enlarge the window, or press Esc, q or Ctrl+C to leave.";
    case NoticeKind::kWorking:
      return text + " It goes on meanwhile; please enlarge the window to follow it.";
    case NoticeKind::kWorkDone: return text + " Please enlarge the window.\nThe upgrade is over: press a key to end.";
  }
  return text;
}

std::vector<std::string> SizeNoticeLines(const std::string& text, int width, int height) {
  // A width of at least 1 is needed: at 0, FirstColumns would return nothing and the cutting loop
  // would never end.
  std::vector<std::string> lines = WrapParagraphs(text, std::max(width, 1));
  lines.resize(std::min(lines.size(), static_cast<std::size_t>(std::max(height, 1))));
  return lines;
}

bool IsNoticeLeaveKey(const DosKey& key) {
  // Both fields must match, so an extended key, whose character is 0, never leaves.
  return key == DosKey{27, 0} || key == DosKey{'q', 0} || key == DosKey{'Q', 0} || key == DosKey{3, 0};
}

}  // namespace qel
