/*
 * Turns a command line of one installer path and an optional quiet switch into a proved installer:
 * the words are checked first, then the file, and only then does the long proof run.
 */
#include "pack/commands/proved_installer.h"

#include <vector>

#include "pack/progress.h"

namespace qel::pack {

ProvedInstaller ProveInstallerArgument(Arguments arguments, std::string_view usage) {
  constexpr KnownOption kOptions[] = {{"--quiet", false, "-q"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, usage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, usage);
  RequireRegularFile(positional[0], "installer");
  VerifyProgressLine verifying(ProgressWanted(parsed.Has("--quiet")));
  return {positional[0], VerifyInstaller(positional[0], true, &verifying), parsed.Has("--quiet")};
}

}  // namespace qel::pack
