/*
 * Packs an installer with the built packer program and keeps it in the build directory through
 * MadeOnce, so that later test processes find it ready.
 */
#include "hostile/field_kit.h"

#include <cstdlib>
#include <string>

#include "hostile/guarded_product.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"

namespace qel::test {

namespace fs = std::filesystem;

fs::path FieldKitInstaller() {
  const fs::path bin = fs::path(QEL_BINARY_DIR) / "bin";
  // The bytes of the packer, the extractor and the plus edition form the key, so a change to one
  // of them leads to a fresh build.
  std::string key = FileBytes(bin / "upgr62-pack") + FileBytes(bin / "pkunzip.exe");
  for (const auto& [name, content] : DemoPlusEdition()) key += name + content;
  const fs::path kit = MadeOnce("hostile-field-kit", key, [&bin](const fs::path& out) {
    WriteTree(out / "plus", DemoPlusEdition());
    WriteHostFile(out / "program", StandInInstallerProgram());
    const std::string command = "'" + (bin / "upgr62-pack").string() + "' build --allow-placeholder --program '" +
                                (out / "program").string() + "' --extractor '" + (bin / "pkunzip.exe").string() +
                                "' --plus '" + (out / "plus").string() + "' --output '" +
                                (out / "upgr62.exe").string() + "' > /dev/null";
    // A nonzero status makes MadeOnce drop the directory and return an empty path.
    return std::system(command.c_str()) == 0;
  });
  return kit.empty() ? fs::path() : kit / "upgr62.exe";
}

}  // namespace qel::test
