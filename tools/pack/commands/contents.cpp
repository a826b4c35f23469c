// upgr62-pack contents: the plus files inside a built installer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pack/build/left_out.h"
#include "pack/build/litter.h"
#include "pack/commands/json_output.h"
#include "pack/commands/proved_installer.h"
#include "pack/shown_name.h"
#include "pack/writer/dos_name_rules.h"
#include "pack/subcommand.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack contents [-q] [--json] [--plus DIR] FILE";
constexpr std::string_view kSummary = "list the plus files inside the installer FILE";
constexpr std::string_view kDescription =
    "Lists the plus files inside the built installer FILE, as the installer\n"
    "will write them: name, size in bytes and CRC-32. FILE is proved as\n"
    "\"upgr62-pack verify\" does first. Nothing is written. On a terminal,\n"
    "progress is shown on standard error; -q (--quiet) silences it.\n"
    "\n"
    "A file that build warns about as litter (a version-control folder's,\n"
    "a desktop's or an editor's file) is marked with what it is. With\n"
    "--plus DIR, the plus directory FILE was built from, the files of DIR\n"
    "that FILE does not carry (those --exclude left out) are listed after.\n"
    "--json prints, instead, one JSON object for scripts (its fields are in\n"
    "the vendor guide); errors go to standard error as without it.\n";

void PrintTable(const std::vector<PlusFile>& files, const std::optional<std::vector<std::string>>& leftOut) {
  std::printf("%-50s %12s %8s\n", "name", "size", "crc-32");
  std::uint64_t total = 0;
  std::size_t litter = 0;
  for (const PlusFile& file : files) {
    // Padded by characters, not bytes, so that names beyond ASCII line up.
    std::string name = ShownName(ShowRecordNameAsUtf8(file.name));
    const auto characters = static_cast<std::size_t>(
        std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    if (characters < 50) name.append(50 - characters, ' ');
    std::printf("%s %12llu %08x", name.c_str(), static_cast<unsigned long long>(file.length), file.crc32);
    if (const auto kind = RecordLitterKind(file.name)) {
      std::printf("  litter: %.*s", static_cast<int>(kind->size()), kind->data());
      ++litter;
    }
    std::printf("\n");
    total += file.length;
  }
  std::printf("%zu files, %llu bytes\n", files.size(), static_cast<unsigned long long>(total));
  if (litter > 0) {
    std::printf("%zu of them litter: leave them out with \"upgr62-pack build --exclude PATTERN\"\n", litter);
  }
  if (!leftOut) return;
  std::printf("%zu files of the plus directory are not in it%s\n", leftOut->size(), leftOut->empty() ? "" : ":");
  for (const std::string& path : *leftOut) std::printf("  left out %s\n", QuotedName(path).c_str());
}

void PrintAsJson(const std::string& installer, const std::vector<PlusFile>& files,
                 const std::optional<std::vector<std::string>>& leftOut) {
  std::vector<std::string> entries;
  std::uint64_t total = 0;
  for (const PlusFile& file : files) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", file.crc32);
    const auto kind = RecordLitterKind(file.name);
    entries.push_back(JsonObject()
                          .Text("name", ShowRecordNameAsUtf8(file.name))
                          .Number("size", file.length)
                          .Text("crc32", crc)
                          .OptionalText("litter", kind ? std::optional<std::string>(*kind) : std::nullopt)
                          .Serialized());
    total += file.length;
  }
  JsonObject object;
  object.Text("file", installer).Number("file_count", files.size()).Number("bytes", total).Json("files",
                                                                                                 JsonArray(entries));
  object.Json("left_out", leftOut ? JsonStrings(*leftOut) : "null");
  PrintJson(object);
}

int RunContents(Arguments arguments) {
  constexpr KnownOption kOptions[] = {{"--json"}, {"--plus", true}};
  const ProvedInstaller proved = ProveInstallerArgument(arguments, kUsage, kOptions);
  const std::vector<PlusFile>& files = proved.verified.plusFiles;
  std::optional<std::vector<std::string>> leftOut;
  if (proved.parsed.Has("--plus")) {
    std::set<std::string> names;
    for (const PlusFile& file : files) names.insert(file.name);
    leftOut = FilesNotPacked(proved.parsed.Value("--plus"), names);
  }
  if (proved.parsed.Has("--json")) {
    PrintAsJson(proved.file, files, leftOut);
  } else {
    PrintTable(files, leftOut);
  }
  return 0;
}

}  // namespace

const Command kContentsCommand = {"contents", kUsage, kSummary, kDescription, RunContents};

}  // namespace qel::pack
