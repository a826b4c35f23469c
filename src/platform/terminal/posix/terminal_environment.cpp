/*
 * Turns the host's locale, environment variables and terminfo entry into one TerminalOptions. A
 * first choice is made from charset, TERM and SSH; the terminfo traits of the chosen terminal then
 * refine charset, colours and alternate screen. The window width is asked of the kernel
 * separately.
 */
#include "platform/terminal/posix/terminal_environment.h"

#include <langinfo.h>
#include <sys/ioctl.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/terminal/posix/terminfo.h"

namespace qel {
namespace {

// An unset variable reads as an empty string, so callers may dereference the result unchecked.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

TerminalOptions ChooseTerminalOptions(Charset charset, std::string_view term, bool overSsh) {
  TerminalOptions options = ChooseTerminalBasics(charset, term, overSsh);
  options.cursorAddressable = TerminalCanAddressCursor(term);
  return options;
}

bool TerminalCanAddressCursor(std::string_view term) {
  if (term.empty()) return true;
  return TerminfoSays(std::string(term)) != TerminfoAnswer::kCannotAddressCursor;
}

TerminalOptions TerminalOptionsFromEnvironment() {
  // Must come before nl_langinfo, which reports the codeset of the locale in force; without it
  // that is the "C" locale's.
  const bool installed = std::setlocale(LC_CTYPE, "") != nullptr;
  std::string_view localeName;
  // In the order of precedence of the locale variables; an empty one counts as unset, so LC_ALL=""
  // with LANG=de_DE.UTF-8 yields the latter.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    localeName = Environment(variable);
    if (!localeName.empty()) break;
  }
  const Charset charset = ChooseCharset(nl_langinfo(CODESET), installed, localeName);
  const bool overSsh = *Environment("SSH_CONNECTION") != '\0' || *Environment("SSH_TTY") != '\0';
  TerminalOptions options = ChooseTerminalOptions(charset, Environment("TERM"), overSsh);
  const TerminfoTraits traits = TerminfoTraitsOf(options.term);
  options.charset = ChooseTerminalCharset(options.charset, traits.utf8);
  options.colours =
      ChooseColourDialect(options.term, Environment("COLORTERM"), traits.colours, traits.directColour);
  options.noAlternateScreen = LacksAlternateScreen(options.term, *Environment("STY") != '\0',
                                                   *Environment("TMUX") != '\0', traits.alternateScreen);
  return options;
}

int WindowWidth(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  // Also 0 for a terminal that has no size set, so callers need a fallback width.
  return size.ws_col;
}

}  // namespace qel
