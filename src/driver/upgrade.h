// The upgrade sequence: from the disk-space question to the final message.
#pragma once

#include <string>

namespace qel {

// Never returns: every outcome ends the program.
[[noreturn]] void RunUpgrade();

// The failure message, naming the support address.
std::string UpgradeFailureMessage();

}  // namespace qel
