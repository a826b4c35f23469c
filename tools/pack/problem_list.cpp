/*
 * Turns collected problems into the one message a PackError carries, with the wording kept apart
 * from the throw.
 */
#include "pack/problem_list.h"

#include "pack/pack_error.h"

namespace qel::pack {

std::string ProblemListText(const std::vector<std::string>& problems, const std::string& subject,
                            const std::string& after) {
  if (problems.size() == 1) return problems.front();
  std::string text = std::to_string(problems.size()) + " " + subject + " (" + after + "):";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    text += "\n  " + std::to_string(i + 1) + ". " + problems[i];
    // Every item but the last ends in a semicolon, so two problems give "1. A;" and "2. B" below
    // the heading.
    if (i + 1 < problems.size()) text += ";";
  }
  return text;
}

void RefuseProblems(const std::vector<std::string>& problems, const std::string& subject,
                    const std::string& after) {
  if (!problems.empty()) throw PackError(ProblemListText(problems, subject, after));
}

}  // namespace qel::pack
