// upgr62-pack contents: the plus files inside a built installer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/shown_name.h"
#include "pack/commands/proved_installer.h"
#include "pack/writer/dos_name_rules.h"
#include "pack/subcommand.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack contents [-q] FILE";
constexpr std::string_view kSummary = "list the plus files inside the installer FILE";
constexpr std::string_view kDescription =
    "Lists the plus files inside the built installer FILE, as the installer\n"
    "will write them: name, size in bytes and CRC-32. FILE is proved as\n"
    "\"upgr62-pack verify\" does first. Nothing is written. On a terminal,\n"
    "progress is shown on standard error; -q (--quiet) silences it.\n";

int RunContents(Arguments arguments) {
  const VerifiedInstaller verified = ProveInstallerArgument(arguments, kUsage).verified;
  std::printf("%-50s %12s %8s\n", "name", "size", "crc-32");
  std::uint64_t total = 0;
  for (const PlusFile& file : verified.plusFiles) {
    // Padded by characters, not bytes, so that names beyond ASCII line up.
    std::string name = ShownName(ShowRecordNameAsUtf8(file.name));
    const auto characters = static_cast<std::size_t>(
        std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    if (characters < 50) name.append(50 - characters, ' ');
    std::printf("%s %12llu %08x\n", name.c_str(), static_cast<unsigned long long>(file.length),
                file.crc32);
    total += file.length;
  }
  std::printf("%zu files, %llu bytes\n", verified.plusFiles.size(),
              static_cast<unsigned long long>(total));
  return 0;
}

}  // namespace

const Command kContentsCommand = {"contents", kUsage, kSummary, kDescription, RunContents};

}  // namespace qel::pack
