#include "pack/kit_files.h"

#include <system_error>
#include <vector>

#include "pack/lib/record_writer.h"

// QEL_KIT_DIR_FROM_BIN comes from the build (cmake/KitLayout.cmake).
namespace qel::pack {

namespace fs = std::filesystem;

std::filesystem::path FindKitFile(std::string_view fileName, std::string_view option) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    throw PackError("the packer cannot tell where it is installed (" + error.message() +
                    "), so it cannot find " + std::string(fileName) + "; name it with " +
                    std::string(option));
  }
  const fs::path ownDirectory = self.parent_path();
  const std::vector<fs::path> places = {
      (ownDirectory / QEL_KIT_DIR_FROM_BIN).lexically_normal() / fileName,
      ownDirectory / fileName,
  };
  for (const fs::path& place : places) {
    if (fs::is_regular_file(place, error)) return place;
  }
  throw PackError("no " + std::string(fileName) + " was named and the kit holds none (looked for " +
                  places[0].string() + " and " + places[1].string() + "); name it with " +
                  std::string(option) + " or install the kit whole");
}

}  // namespace qel::pack
