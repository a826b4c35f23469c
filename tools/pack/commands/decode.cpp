// upgr62-pack decode: a step-up file decoded as the installer decodes it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/build/output_guard.h"
#include "pack/shown_name.h"
#include "pack/subcommand.h"
#include "pack/pack_error.h"
#include "pack/writer/step_up_encoder.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage = "upgr62-pack decode [--raw] IN OUT";
constexpr std::string_view kSummary = "decode the step-up file IN into OUT";
constexpr std::string_view kDescription =
    "Decodes the step-up file IN with the keys this packer was built with,\n"
    "into OUT, just as the installer does. When the result would not be a ZIP\n"
    "archive (IN is no step-up file, or was enciphered with other keys),\n"
    "nothing is written and the exit status is 1, unless --raw asks for the\n"
    "decoded bytes whatever they are.\n";

// Whether the first bytes of the step-up file decode into the signature of
// a ZIP archive (a local file header, or the end record of an empty one).
bool DecodesIntoZip(const fs::path& stepUpFile) {
  // Opened in binary mode, so no byte is changed on the way in. A file that cannot be opened reads
  // nothing and ends in false below.
  std::ifstream in(stepUpFile, std::ios::binary);
  std::array<std::uint8_t, 4> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  // A file shorter than the four bytes of a signature cannot be an archive, so an empty input is
  // refused as well.
  if (in.gcount() != static_cast<std::streamsize>(head.size())) return false;
  // Deciphers the four bytes in place. This works on the start of a file alone because their
  // decoding does not need the bytes that follow.
  DecipherStepUp(head);
  return head[0] == 'P' && head[1] == 'K' && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

int RunDecode(Arguments arguments) {
  constexpr KnownOption kOptions[] = {{"--raw"}};
  const ParsedArguments parsed = ParseArguments(arguments, kOptions, kUsage);
  const std::vector<std::string> positional = TakePositional(parsed.positional, 2, kUsage);
  RequireRegularFile(positional[0], "input");
  RequireReplaceableOutput(positional[1]);
  RequireOutputIsNotInput(positional[1], {positional[0], "the input"});
  if (!parsed.Has("--raw") && !DecodesIntoZip(positional[0])) {
    throw PackError(QuotedName(positional[0]) +
                    " does not decode into a ZIP archive with this packer's keys: it is not a "
                    "step-up file, or it was enciphered with other keys. Nothing was written; "
                    "give --raw to write the decoded bytes anyway");
  }
  DecipherStepUpFile(positional[0], positional[1]);
  return 0;
}

}  // namespace

const Command kDecodeCommand = {"decode", kUsage, kSummary, kDescription, RunDecode};

}  // namespace qel::pack
