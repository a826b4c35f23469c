#include "driver/startup.h"

#include <string>

#include "driver/end_program.h"
#include "driver/upgrade.h"
#include "files/version_file.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/leaving.h"
#include "platform/program_steps.h"
#include "platform/whole_frame.h"
#include "tui/message_box.h"
#include "tui/number_input.h"

namespace qel {
namespace {

constexpr std::string_view kTitle = "Upgrade To QEL V6.2plus Today !";
constexpr std::string_view kMenuText =
    "|       1. Perform Upgrade         |       2. Quit to DOS|";
constexpr std::string_view kMenuPrompt = "Your choice: ";

// Reads the menu choice until it is 1 or 2; anything else asks again and
// changes nothing else on the screen. The user may leave instead, as with 2.
int ReadMenuChoice() {
  const LeavingAllowed leaving;
  for (;;) {
    SetColour(14, 1);
    SetCursor(21, 32);
    PrintText(kMenuPrompt);
    const int choice = ReadNumber(1, 14, 1);
    if (choice == 1 || choice == 2) return choice;
  }
}

}  // namespace

int CentredColumn(int length) {
  // Twice the value 41 - length / 2 is a whole number; halve it, a half going to the even one.
  const int twice = 82 - length;
  if (twice % 2 == 0) return twice / 2;
  const int below = twice >= 0 ? twice / 2 : -((1 - twice) / 2);  // floor of the half
  return below % 2 == 0 ? below : below + 1;
}

void DrawStatusBar(std::string_view installedVersionLine) {
  const WholeFrame frame;
  ClearScreen();
  SetCursor(25, 1);
  SetColour(15, 4);
  TabToColumn(CentredColumn(static_cast<int>(installedVersionLine.size())));
  PrintText(installedVersionLine);
  TabToColumn(80);
  PrintText(" ");  // lands in column 80; the screen does not scroll
  SetCursor(1, 1);
  SetColour(14, 1);
}

void RunInstaller() {
  const std::string installedVersionLine = [] {
    const AtProgramStep step(ProgramStep::kReadVersionFile);
    return ReadVersionLine();
  }();
  {
    const AtProgramStep step(ProgramStep::kDrawFirstScreen);
    SetColour(14, 1);
    DrawStatusBar(installedVersionLine);
    AssignFunctionKey(1, "\\");
    AssignFunctionKey(2, "~");
    AssignFunctionKey(3, "\x03");
    ShowMessageBox(5, 8, 7, kMenuText, 4, 1, kTitle);
  }
  const int choice = [] {
    const AtProgramStep step(ProgramStep::kReadMenuChoice);
    return ReadMenuChoice();
  }();
  if (choice == 1) RunUpgrade();
  const AtProgramStep step(ProgramStep::kEndProgram);
  EndProgram();
}

}  // namespace qel
