// The BIOS keyboard: a read without waiting yields "" (no key), one character,
// or character 0 followed by the scan code of an extended key. Function keys
// with an assigned string deliver its characters, one per read.
#pragma once

#include <string>
#include <string_view>

namespace qel {

std::string ReadKey();  // never blocks
std::string WaitKey();  // blocks in the operating system until ReadKey has a key
void AssignFunctionKey(int number, std::string_view text);  // F1..F10, at most 15 characters
void Beep();

}  // namespace qel
