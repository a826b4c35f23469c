// The message the program leaves for after its end. The screen goes with the
// end (a terminal's alternate screen, for one), so what the user was last
// told, such as whom to write to after a failure, is repeated where it stays
// readable. A later call replaces an earlier one; the run-time error report
// replaces any message.
#pragma once

#include <string_view>

namespace qel {

// text: one line or several separated by LF; failure: the run failed.
void LeaveClosingMessage(std::string_view text, bool failure);

}  // namespace qel
