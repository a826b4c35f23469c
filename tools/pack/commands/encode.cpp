// upgr62-pack encode: a file enciphered into a step-up file.
#include <string>
#include <vector>

#include "pack/build/output_guard.h"
#include "pack/subcommand.h"
#include "pack/writer/step_up_encoder.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack encode IN OUT";
constexpr std::string_view kSummary = "encipher IN into the step-up file OUT";
constexpr std::string_view kDescription =
    "Enciphers IN with the step-up cipher and the keys this packer was built\n"
    "with, into OUT (as many bytes as IN). The installer built with the same\n"
    "keys decodes OUT back into IN.\n";

// Takes any regular file, whatever it holds. The checks run before the cipher, so a refused path
// leaves OUT untouched.
int RunEncode(Arguments arguments) {
  const std::vector<std::string> positional = TakePositional(arguments, 2, kUsage);
  RequireRegularFile(positional[0], "input");
  RequireReplaceableOutput(positional[1]);
  // Keeps IN from being replaced by its own enciphered form, which would cost the user the plain
  // file. The second member of the braces is how the message names the input.
  RequireOutputIsNotInput(positional[1], {positional[0], "the input"});
  EncipherStepUpFile(positional[0], positional[1]);
  return 0;
}

}  // namespace

const Command kEncodeCommand = {"encode", kUsage, kSummary, kDescription, RunEncode};

}  // namespace qel::pack
