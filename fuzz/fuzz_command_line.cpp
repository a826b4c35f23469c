// The installer's command line, as whoever starts it may give it: any bytes,
// split into arguments at 0 bytes, with /? taken or not (the first byte).
// Parsing never fails outright; its answer keeps the rules of the options:
// a usage error says why, --force and --again go with an upgrade only, a log
// has a name. The same line parses the same way twice. Every argument, as a
// JSON string of the log, holds no raw control character and no stray quote.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/journal.h"

namespace {

[[noreturn]] void Fail(std::string_view message) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

void CheckJson(const std::string& text) {
  const std::string json = qel::JsonString(text);
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') Fail("a JSON string is not quoted");
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    if (byte < 0x20 || byte == 0x7F) Fail("a JSON string holds a raw control character");
    if (json[i] == '\\') {
      ++i;  // the escaped character
      continue;
    }
    if (json[i] == '"') Fail("a JSON string holds an unescaped quote");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool slashQuestion = (data[0] & 1) != 0;
  std::vector<std::string> arguments;
  std::string argument;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(argument);
      argument.clear();
    } else {
      argument += static_cast<char>(data[i]);
    }
  }
  if (size > 1) arguments.push_back(argument);

  using qel::InstallerAction;
  const qel::InstallerCommand command = qel::ParseInstallerCommand(arguments, slashQuestion);
  const qel::InstallerCommand again = qel::ParseInstallerCommand(arguments, slashQuestion);
  if (command.action != again.action || command.wrong != again.wrong || command.logPath != again.logPath) {
    Fail("the same line parses two ways");
  }
  if ((command.action == InstallerAction::kWrong) == command.wrong.empty()) {
    Fail("a usage error says nothing, or a sound line has one");
  }
  if (command.action != InstallerAction::kWrong) {
    const bool upgrade = command.action == InstallerAction::kUnattended || command.action == InstallerAction::kDryRun;
    if ((command.force || command.again) && !upgrade) Fail("--force or --again taken without an upgrade");
    if (command.logPath && command.logPath->empty()) Fail("a log without a name");
    if (command.logPath && !upgrade && command.action != InstallerAction::kScreens) Fail("a log taken with a proof");
    if (!arguments.empty() && command.action == InstallerAction::kScreens && !command.logPath) {
      Fail("arguments that name nothing taken as the bare screens");
    }
  }
  for (const std::string& each : arguments) CheckJson(each);
  return 0;
}
