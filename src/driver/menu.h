// The installer's main line: start-up, status bar, title box and menu loop.
#pragma once

#include <string_view>

namespace qel {

struct UpgradeFace;

// Runs the installer on the current machine; ends only through EndProgram.
// Menu item 1 runs the upgrade with the given face (the screens', with
// whatever watches it).
[[noreturn]] void RunInstallerWith(const UpgradeFace& face);
[[noreturn]] void RunInstaller();

// Clears the screen and draws the status bar with the installed version line on row 25.
void DrawStatusBar(std::string_view installedVersionLine);

// The start column of a text of the given length centred as 41 - length / 2,
// a half going to the even neighbour (59 gives 12, 61 gives 10, 0 gives 41).
int CentredColumn(int length);

}  // namespace qel
