#include "pack/commands/proved_installer.h"

#include <vector>

#include "pack/commands/installer_mark.h"
#include "pack/progress.h"

namespace qel::pack {

ProvedInstaller ProveInstallerArgument(Arguments arguments, std::string_view usage,
                                       std::span<const KnownOption> more) {
  std::vector<KnownOption> options = {{"--quiet", false, "-q"}};
  options.insert(options.end(), more.begin(), more.end());
  const ParsedArguments parsed = ParseArguments(arguments, options, usage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, usage);
  RequireRegularFile(positional[0], "installer");
  RequireInstallerMark(positional[0]);
  VerifyProgressLine verifying(ProgressWanted(parsed.Has("--quiet")));
  return {positional[0], VerifyInstaller(positional[0], true, &verifying), parsed.Has("--quiet"), parsed};
}

}  // namespace qel::pack
