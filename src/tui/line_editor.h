// One line of text typed and edited in a field, with a block cursor.
#pragma once

#include <string>

namespace qel {

// col or row 0 means the cursor's. text is in-out: it starts the field and
// receives the edited text, which is also returned.
std::string EditLine(int col, int row, std::string& text, int maxLen);

}  // namespace qel
