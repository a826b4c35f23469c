#include "platform/terminal/terminal_options.h"

#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

namespace qel {
namespace {

bool IsUtf8Codeset(std::string_view codeset) {
  std::string letters;
  for (char c : codeset) {
    if (c != '-' && c != '_') letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return letters == "utf8";
}

bool IsLinuxConsole(std::string_view term) { return term == "linux" || term.starts_with("linux-"); }

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

TerminalOptions ChooseTerminalOptions(std::string_view codeset, std::string_view term, bool overSsh) {
  TerminalOptions options;
  options.utf8 = IsUtf8Codeset(codeset);
  options.colours = IsLinuxConsole(term) ? ColourDialect::kLinuxConsole : ColourDialect::kXterm;
  options.escapeWaitMilliseconds = overSsh ? 100 : 30;
  return options;
}

TerminalOptions TerminalOptionsFromEnvironment() {
  std::setlocale(LC_CTYPE, "");
  const bool overSsh = *Environment("SSH_CONNECTION") != '\0' || *Environment("SSH_TTY") != '\0';
  return ChooseTerminalOptions(nl_langinfo(CODESET), Environment("TERM"), overSsh);
}

}  // namespace qel
