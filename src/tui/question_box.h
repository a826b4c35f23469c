// A question in a red box over a saved screen, with a typed answer.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// answer is in-out: the field's first content and its last.
std::string AskQuestion(std::string_view prompt, int answerLen, std::string& answer,
                        std::string_view title);
std::string AskUntilValid(std::string_view valid, std::string_view prompt, std::string& answer);

}  // namespace qel
