// Boxes sized to their text and centred on the 80-column screen.
#pragma once

#include <string_view>

namespace qel {

void ShowMessageBox(int top, int frameColour, int background, std::string_view text,
                    int textColour, int shadow, std::string_view title);
int FindBreakSpace(std::string_view text, int position);
void ShowWrappedBox(int top, int frameColour, int background, std::string_view text,
                    int textColour, int shadow, std::string_view title);
void WaitKeyBox(std::string_view text);

}  // namespace qel
