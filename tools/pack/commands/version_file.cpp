// upgr62-pack version-file: the version file of an installed QEL 6.2.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pack/subcommand.h"
#include "pack/writer/output_file.h"
#include "qel_settings.h"

namespace qel::pack {
namespace {

// Writes the built-in default version line and CR LF to the one path given, after checking that
// the path may be replaced.
constexpr std::string_view kUsage = "upgr62-pack version-file OUT";
constexpr std::string_view kSummary = "write the version file of an installed QEL 6.2";
constexpr std::string_view kDescription =
    "Writes OUT as the version file of an installed QEL 6.2: the default\n"
    "version line this kit was built with, followed by CR LF.\n";

int RunVersionFile(Arguments arguments) {
  const std::vector<std::string> positional = TakePositional(arguments, 1, kUsage);
  // Comes before the write, so an output that is refused is left untouched.
  RequireReplaceableOutput(positional[0]);
  std::string content(settings::kDefaultVersionLine);
  content += "\r\n";
  // The length is content.size(), which leaves out the string's closing NUL: a line of 10
  // characters makes a file of 12 bytes.
  WriteFileAtomically(
      positional[0],
      std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  return 0;
}

}  // namespace

const Command kVersionFileCommand = {"version-file", kUsage, kSummary, kDescription, RunVersionFile};

}  // namespace qel::pack
