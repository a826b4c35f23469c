// Eight saved screens of 4,000 bytes, back to back in one block that lives for
// the whole run. first = 0 saves the screen into page `second`; any other
// first restores page `first` (second is not looked at). Plain block copies:
// the cursor and the colours are never touched.
#pragma once

namespace qel {

void SaveOrRestoreScreen(int first, int second);

}  // namespace qel
