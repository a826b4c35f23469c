// Boxes sized to their text and centred on the 80-column screen.
#pragma once

#include <functional>

#include <string_view>

namespace qel {

void ShowMessageBox(int top, int frameColour, int background, std::string_view text,
                    int textColour, int shadow, std::string_view title);
int FindBreakSpace(std::string_view text, int position);
void ShowWrappedBox(int top, int frameColour, int background, std::string_view text,
                    int textColour, int shadow, std::string_view title);
// whileShown runs once the box is drawn, before the wait for the key.
void WaitKeyBox(std::string_view text, const std::function<void()>& whileShown = {});

}  // namespace qel
