#include "tui/question_box.h"

#include <algorithm>
#include <string>

#include "platform/console/console.h"
#include "platform/console/dos_colours.h"
#include "core/dos_text.h"
#include "tui/box_text.h"
#include "tui/line_editor.h"
#include "tui/message_box.h"
#include "tui/screen_pages.h"

namespace qel {
namespace {

constexpr int kBoxTop = 10;
constexpr int kBoxForeground = kWhite;
constexpr int kBoxBackground = kRed;
constexpr int kShadowOn = 1;
constexpr int kQuestionPage = 3;
// The box's last interior row: top border, the question's lines, an empty line.
constexpr int kFieldRowWithoutSeparators = 13;

// 41 - answerLen / 2 rounded to the nearest whole column, a half going to
// the even neighbour, so that a field of 1 to 3 characters starts on column 40.
int FieldColumn(int answerLen) {
  const int doubled = 82 - answerLen;
  const int lower = doubled >= 0 ? doubled / 2 : -((1 - doubled) / 2);  // floor(doubled / 2)
  if (lower * 2 == doubled) return lower;
  return lower % 2 == 0 ? lower : lower + 1;
}

}  // namespace

std::string AskQuestion(std::string_view prompt, int answerLen, std::string& answer,
                        std::string_view title) {
  SaveOrRestoreScreen(0, kQuestionPage);
  const int separators = static_cast<int>(BoxTextLines(prompt).size()) - 1;
  // Two more separators give an empty line below the question and the blank
  // row that holds the answer field.
  const std::string boxText = std::string(prompt) + "||";
  ShowMessageBox(kBoxTop, kBoxForeground, kBoxBackground, boxText, kBoxForeground, kShadowOn,
                 title);
  SetColour(kBoxForeground, kBoxBackground);
  const std::string text =
      EditLine(FieldColumn(answerLen), kFieldRowWithoutSeparators + separators, answer, answerLen);
  SaveOrRestoreScreen(kQuestionPage, 0);
  return TrimBlanks(text);
}

std::string AskUntilValid(std::string_view valid, std::string_view prompt, std::string& answer) {
  const std::string allowed = ToLowerDos(valid);
  for (;;) {
    const std::string reply = ToLowerDos(AskQuestion(prompt, 1, answer, ""));
    // One character only: a longer first answer could otherwise pass as a
    // piece of the allowed letters ("yn" in "yn").
    if (reply.size() == 1 && allowed.find(reply[0]) != std::string::npos) return reply;
  }
}

}  // namespace qel
