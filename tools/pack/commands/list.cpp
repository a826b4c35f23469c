// upgr62-pack list: the records of an installer or a record container.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/subcommand.h"
#include "pack/proof/payload_layout.h"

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

void PrintLayout(const RecordLayout& layout) {
  if (!layout.payload) {
    std::printf("record container\n");
  } else if (layout.payloadStart >= 0) {
    std::printf("payload: records from offset %lld\n", static_cast<long long>(layout.payloadStart));
  } else {
    std::printf("payload\n");
  }
  std::printf("%-40s %12s %12s\n", "name", "length", "offset");
  for (const RecordInLayout& record : layout.records) {
    std::printf("%-40s %12lld %12lld\n", PrintableRecordName(record.name).c_str(),
                static_cast<long long>(record.length), static_cast<long long>(record.offset));
  }
  if (layout.endMarkerOffset >= 0) {
    std::printf("end marker at offset %lld\n", static_cast<long long>(layout.endMarkerOffset));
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
  const std::string& file = positional[0];
  const std::vector<std::uint8_t> bytes = ReadWholeFile(file);

  const RecordLayout payload = ReadPayloadLayout(bytes);
  const RecordLayout container = ReadContainerLayout(bytes);
  // The wrong option for what the file is: say what it is, not where it
  // breaks as the other kind.
  if (kind == Kind::kContainer && !container.holds() && payload.holds()) {
    std::fprintf(stderr,
                 "upgr62-pack: \"%s\" is a built installer, not a record container; list it "
                 "without --container.\n",
                 file.c_str());
    return 1;
  }
  if (kind == Kind::kPayload && !payload.holds() && container.holds()) {
    std::fprintf(stderr,
                 "upgr62-pack: \"%s\" is a record container, not a built installer; list it "
                 "without --payload.\n",
                 file.c_str());
    return 1;
  }
  const RecordLayout* shown =
      kind == Kind::kContainer || (kind == Kind::kAny && !payload.holds() && container.holds())
          ? &container
          : &payload;
  PrintLayout(*shown);
  if (shown->holds()) return 0;

  const auto describe = [](const RecordLayout& layout) {
    return "breaks at offset " + std::to_string(layout.breakOffset) + ": " + layout.breakReason;
  };
  if (kind == Kind::kAny) {
    std::fprintf(stderr,
                 "upgr62-pack: \"%s\" is neither a built installer nor a record container: as an "
                 "installer's "
                 "payload it %s; as a record container it %s. It was not made by this packer or is "
                 "damaged.\n",
                 file.c_str(), describe(payload).c_str(), describe(container).c_str());
  } else {
    std::fprintf(stderr,
                 "upgr62-pack: %s \"%s\" %s; it was not made by this packer or is damaged.\n",
                 shown->payload ? "the payload of" : "the record container", file.c_str(),
                 describe(*shown).c_str());
  }
  return 1;
}

}  // namespace

const Command kListCommand = {"list", kUsage, kSummary, kDescription, RunList};

}  // namespace qel::pack
