// Refusals that come in numbers: the packer looks at everything before it
// stops, so that a vendor sees every bad name of a plus edition in one run.
#pragma once

#include <string>
#include <vector>

namespace qel::pack {

// One problem as it stands (after left out); several as "N problems ...:" and one a line,
// numbered, under that heading. subject is what they are ("names the
// installer could not keep"), after says what follows from them ("nothing
// was written").
std::string ProblemListText(const std::vector<std::string>& problems, const std::string& subject,
                            const std::string& after);

// Throws PackError with ProblemListText when there is any problem.
void RefuseProblems(const std::vector<std::string>& problems, const std::string& subject,
                    const std::string& after);

}  // namespace qel::pack
