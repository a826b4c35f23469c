// upgr62-pack list: the records of an installer or a record container.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pack/pack_error.h"
#include "pack/proof/installer_file.h"
#include "pack/proof/payload_layout.h"
#include "pack/shown_name.h"
#include "pack/subcommand.h"

namespace qel::pack {
namespace {

constexpr std::string_view kUsage = "upgr62-pack list [--payload | --container] FILE";
constexpr std::string_view kSummary = "list the records of an installer or a record container";
constexpr std::string_view kDescription =
    "Lists the records of FILE: a built installer (records behind the program)\n"
    "or a record container. For each record: its name, its length in data bytes\n"
    "and the offset of its name field. Without an option the kind of FILE is\n"
    "found out from its bytes. When the records break the layout, the offset\n"
    "where they break is named and the exit status is 1.\n";

void PrintHeading(const RecordLayout& layout) {
  if (!layout.payload) {
    std::printf("record container\n");
  } else if (layout.payloadStart >= 0) {
    std::printf("payload: records from offset %lld\n", static_cast<long long>(layout.payloadStart));
  } else {
    std::printf("payload\n");
  }
  std::printf("%-40s %12s %12s\n", "name", "length", "offset");
}

void PrintRecord(const RecordInLayout& record) {
  std::printf("%-40s %12lld %12lld\n", PrintableRecordName(record.name).c_str(),
              static_cast<long long>(record.length), static_cast<long long>(record.offset));
}

// A file of any size and any number of records is listed in bounded
// memory: the layouts are walked once to tell what the file is, keeping no
// record, and the one shown is walked again, each record printed as it is met.
struct LayoutReading {
  const InstallerFile& file;
  bool payload;

  RecordLayout Walk(const RecordSeen& seen) const {
    const auto reader = [this](std::int64_t at, std::span<std::uint8_t> out) { file.ReadAt(at, out); };
    return payload ? ReadPayloadLayout(reader, file.payloadEnd(), seen) : ReadContainerLayout(reader, file.size(), seen);
  }
};

// A file list can read: an installer or a record container, so its
// refusals name no kind of file.
void RequireListableFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw PackError(QuotedName(path) + " does not exist; check the name");
  if (!std::filesystem::is_regular_file(path, error)) {
    throw PackError(QuotedName(path) + " is not a readable file; check the name");
  }
}

int RunList(Arguments arguments) {
  constexpr KnownOption kOptions[] = {{"--payload"}, {"--container"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kUsage);
  if (parsed.Has("--payload") && parsed.Has("--container")) {
    throw UsageError("--payload and --container exclude each other; usage: " + std::string(kUsage));
  }
  enum class Kind { kAny, kPayload, kContainer } kind = parsed.Has("--payload")     ? Kind::kPayload
                                                        : parsed.Has("--container") ? Kind::kContainer
                                                                                    : Kind::kAny;
  const std::vector<std::string> positional = TakePositional(parsed.positional, 1, kUsage);
  const std::string& path = positional[0];
  RequireListableFile(path);
  const InstallerFile file(path);
  const auto skip = [](const RecordInLayout&) {};
  const RecordLayout payload = LayoutReading{file, true}.Walk(skip);
  const RecordLayout container = LayoutReading{file, false}.Walk(skip);
  const std::string shownFile = QuotedName(path);
  // The wrong option for what the file is: say what it is, not where it
  // breaks as the other kind.
  if (kind == Kind::kContainer && !container.holds() && payload.holds()) {
    std::fprintf(stderr,
                 "upgr62-pack: %s is a built installer, not a record container; list it "
                 "without --container.\n",
                 shownFile.c_str());
    return 1;
  }
  if (kind == Kind::kPayload && !payload.holds() && container.holds()) {
    std::fprintf(stderr,
                 "upgr62-pack: %s is a record container, not a built installer; list it "
                 "without --payload.\n",
                 shownFile.c_str());
    return 1;
  }
  const bool showContainer = kind == Kind::kContainer || (kind == Kind::kAny && !payload.holds() && container.holds());
  const RecordLayout& shown = showContainer ? container : payload;
  PrintHeading(shown);
  LayoutReading{file, !showContainer}.Walk(PrintRecord);
  if (shown.endMarkerOffset >= 0) {
    std::printf("end marker at offset %lld\n", static_cast<long long>(shown.endMarkerOffset));
  }
  if (shown.holds()) return 0;

  const auto describe = [](const RecordLayout& layout) {
    return "breaks at offset " + std::to_string(layout.breakOffset) + ": " + layout.breakReason;
  };
  if (kind == Kind::kAny) {
    std::fprintf(stderr,
                 "upgr62-pack: %s is neither a built installer nor a record container: as an "
                 "installer's "
                 "payload it %s; as a record container it %s. It was not made by this packer or is "
                 "damaged.\n",
                 shownFile.c_str(), describe(payload).c_str(), describe(container).c_str());
  } else {
    std::fprintf(stderr,
                 "upgr62-pack: %s %s %s; it was not made by this packer or is damaged.\n",
                 shown.payload ? "the payload of" : "the record container", shownFile.c_str(),
                 describe(shown).c_str());
  }
  return 1;
}

}  // namespace

// Gives the packer its way into this file: RunList and the texts have no linkage outside it.
const Command kListCommand = {"list", kUsage, kSummary, kDescription, RunList};

}  // namespace qel::pack
