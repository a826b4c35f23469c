// The BIOS keyboard: a read without waiting yields "" (no key), one character,
// or character 0 followed by the scan code of an extended key. Function keys
// with an assigned string deliver its characters, one per read.
#pragma once

#include <string>
#include <string_view>

namespace qel {

std::string ReadKey();  // never blocks
// Blocks in the operating system until ReadKey has a key. Where leaving is
// allowed (leaving.h) and the user leaves, the run ends there.
std::string WaitKey();
void AssignFunctionKey(int number, std::string_view text);  // F1..F10, at most 15 characters
void Beep();

}  // namespace qel
