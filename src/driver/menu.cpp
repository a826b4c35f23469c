#include "driver/menu.h"

#include <string>

#include "driver/upgrade.h"
#include "files/version_file.h"
#include "platform/console/console.h"
#include "platform/console/dos_colours.h"
#include "platform/console/keyboard.h"
#include "platform/console/whole_frame.h"
#include "platform/run/leaving.h"
#include "platform/run/program_run.h"
#include "platform/errors/program_steps.h"
#include "tui/message_box.h"
#include "tui/number_input.h"

namespace qel {
namespace {

constexpr std::string_view kTitle = "Upgrade To QEL V6.2plus Today !";
constexpr std::string_view kMenuText =
    "|       1. Perform Upgrade         |       2. Quit to DOS|";
constexpr std::string_view kMenuPrompt = "Your choice: ";
constexpr int kMenuBoxTop = 5;
constexpr int kMenuFrameColour = kDarkGrey;
constexpr int kMenuBackground = kLightGrey;
constexpr int kMenuTextColour = kRed;
constexpr int kShadowOn = 1;
constexpr int kPromptRow = 21;
constexpr int kPromptColumn = 32;
constexpr int kChoiceDigits = 1;
constexpr int kChoiceBlinks = 1;

// Reads the menu choice until it is 1 or 2; anything else asks again and
// changes nothing else on the screen. The user may leave instead, as with 2.
int ReadMenuChoice() {
  const LeavingAllowed leaving;
  for (;;) {
    SetColour(kYellow, kBlue);
    SetCursor(kPromptRow, kPromptColumn);
    PrintText(kMenuPrompt);
    const int choice = InputNumber(kChoiceDigits, kYellow, kChoiceBlinks);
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
  SetColour(kWhite, kRed);
  TabToColumn(CentredColumn(static_cast<int>(installedVersionLine.size())));
  PrintText(installedVersionLine);
  TabToColumn(80);
  PrintText(" ");  // lands in column 80; the screen does not scroll
  SetCursor(1, 1);
  SetColour(kYellow, kBlue);
}

void RunInstaller() { RunInstallerWith(ScreensFace()); }

void RunInstallerWith(const UpgradeFace& face) {
  const std::string installedVersionLine = [] {
    const AtProgramStep step(ProgramStep::kReadVersionFile);
    return ReadVersionLine();
  }();
  {
    const AtProgramStep step(ProgramStep::kDrawFirstScreen);
    SetColour(kYellow, kBlue);
    DrawStatusBar(installedVersionLine);
    AssignFunctionKey(1, "\\");
    AssignFunctionKey(2, "~");
    AssignFunctionKey(3, "\x03");
    ShowMessageBox(kMenuBoxTop, kMenuFrameColour, kMenuBackground, kMenuText, kMenuTextColour, kShadowOn,
                   kTitle);
  }
  const int choice = [] {
    const AtProgramStep step(ProgramStep::kReadMenuChoice);
    return ReadMenuChoice();
  }();
  if (choice == 1) RunUpgrade(face);
  const AtProgramStep step(ProgramStep::kEndProgram);
  EndProgram();
}

}  // namespace qel
