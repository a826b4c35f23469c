// upgr62-pack cab: the record container of a directory tree.
#include <cstdio>
#include <string>
#include <vector>

#include "pack/shown_name.h"
#include "pack/subcommand.h"
#include "pack/writer/record_writer.h"
#include "pack/build/plus_tree.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack cab DIR OUT";
constexpr std::string_view kSummary = "write the record container OUT from the files below DIR";
constexpr std::string_view kDescription =
    "Writes the record container OUT from every regular file below DIR. Each\n"
    "record is named by the file's path below DIR with \\ between the levels;\n"
    "the records are in byte order of their names, except that qel.mgm comes\n"
    "last: the installer judges the upgrade by that file, so it must be written\n"
    "only after all the others. Symbolic links and special files are refused,\n"
    "and so is a name the installer could not write.\n";

int RunCab(Arguments arguments) {
  const std::vector<std::string> positional = TakePositional(arguments, 2, kUsage);
  RequireReplaceableOutput(positional[1]);
  const std::vector<RecordFile> records = CollectRecordFiles(positional[0]);
  WriteRecordContainer(positional[1], records, false);
  std::printf("%s: %zu records\n", ShownName(positional[1]).c_str(), records.size());
  return 0;
}

}  // namespace

// Hands RunCab and its texts to the rest of the packer, since everything above is local to this
// file.
const Command kCabCommand = {"cab", kUsage, kSummary, kDescription, RunCab};

}  // namespace qel::pack
