#include "pack/shown_name.h"
#include "pack/build/build_checks.h"

#include <cstdio>
#include <string>

#include "pack/proof/checksum_file.h"
#include "pack/cli.h"
#include "pack/build/output_guard.h"
#include "pack/build/plus_tree.h"
#include "pack/problem_list.h"

namespace qel::pack {

CheckedInputs CheckBuildInputs(const BuildInputs& request) {
  const std::filesystem::path checksum = ChecksumFilePath(request.output);
  RequireReplaceableOutput(checksum);
  const NamedInput inputs[] = {{request.program, "the program"}, {request.extractor, "the extractor"}};
  std::vector<std::string> problems;
  for (const NamedInput& input : inputs) {
    if (std::string problem = CarriedPayloadProblem(input); !problem.empty()) {
      problems.push_back(std::move(problem));
    }
  }

  PlusTreeScan scan = ScanPlusTree(request.plus, request.excludePatterns);
  std::vector<std::string> outputProblems = OutputProblems(request.output, request.plus, inputs, scan.records);
  // The checksum file lies where the output does; only what it is itself can differ.
  if (outputProblems.empty()) outputProblems = OutputProblems(checksum, request.plus, inputs, scan.records);
  for (std::string& problem : outputProblems) problems.push_back(std::move(problem));
  for (std::string& problem : scan.problems) problems.push_back(std::move(problem));
  if (!request.quiet && request.treeWarnings) {
    for (const std::string& note : scan.notes) std::fprintf(stderr, "upgr62-pack: note: %s.\n", ShownMessage(note).c_str());
  }
  for (const std::string& file : scan.notExecutable) {
    if (request.strict) {
      problems.push_back(NotExecutableWarning(file) + "; give it one of those endings, or build "
                                                      "without --strict");
    } else if (request.treeWarnings) {
      std::fprintf(stderr, "upgr62-pack build: warning: %s.\n", ShownMessage(NotExecutableWarning(file)).c_str());
    }
  }
  // A pattern that matches nothing may be a typing error, and the file it was
  // meant for would ship; but a release's list of patterns is often the same
  // for every tree, so this is a note, not a warning.
  if (!request.quiet && request.treeWarnings) {
    for (const std::string& pattern : scan.unusedPatterns) {
      const std::string note = "--exclude " + QuotedName(pattern) + " left nothing out of " +
                               QuotedName(request.plus.string()) + "; check the pattern if it was meant to";
      std::fprintf(stderr, "upgr62-pack: note: %s.\n", ShownMessage(note).c_str());
    }
  }
  for (const std::string& litter : scan.litter) {
    if (request.treeWarnings) std::fprintf(stderr, "upgr62-pack build: warning: %s.\n", ShownMessage(litter).c_str());
  }
  RefuseProblems(problems, "problems stop the build", "nothing was written");
  return {std::move(scan.records), std::move(scan.leftOut)};
}

}  // namespace qel::pack
