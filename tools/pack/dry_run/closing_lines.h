// What the installer says as it ends: it gives the terminal's main screen
// back and repeats its last message there (a failure's support address, a
// damaged copy's "get a fresh copy", the thanks for upgrading), where a user
// still reads it after the end. The dry run reports those lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::pack {

// The lines written after the last switch back to the main screen, in the
// bytes of the terminal's output (its last few KiB suffice): control
// sequences and carriage returns taken out, blank lines dropped, each line
// shown safely (shown_name.h). None when the installer never switched back.
std::vector<std::string> ClosingLines(std::string_view output);

}  // namespace qel::pack
