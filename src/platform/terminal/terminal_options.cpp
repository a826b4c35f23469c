/*
 * Turns strings and flags that the caller has already read into a charset, a colour dialect and
 * related settings, touching no shared state. Charset names and COLORTERM pass through one
 * normaliser, so spelling variants compare equal. Both colour choices use the same Linux console
 * test, so they agree on that terminal.
 */
#include "platform/terminal/terminal_options.h"

#include <cctype>
#include <string>

#include "platform/terminal/posix/terminfo.h"

namespace qel {
namespace {

// "UTF-8", "utf8", "ISO_8859-1" in one form: lower case, no - or _.
std::string Normalised(std::string_view name) {
  std::string letters;
  for (char c : name) {
    if (c != '-' && c != '_') letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return letters;
}

Charset CharsetOfCodeset(std::string_view codeset) {
  const std::string name = Normalised(codeset);
  if (name == "utf8") return Charset::kUtf8;
  if (name == "iso88591" || name == "latin1") return Charset::kLatin1;
  // Unknown and empty names end here: "ANSI_X3.4-1968" becomes "ansix3.41968", matches nothing and
  // gives ASCII.
  return Charset::kAscii;
}

// The codeset part of a locale name: language[_territory][.codeset][@modifier].
std::string_view CodesetOfLocaleName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view rest = name.substr(dot + 1);
  // Without an @ the find gives npos and the whole rest is kept; "de_DE.ISO-8859-1@euro" gives
  // "ISO-8859-1".
  return rest.substr(0, rest.find('@'));
}

bool IsLinuxConsole(std::string_view term) { return term == "linux" || term.starts_with("linux-"); }

}  // namespace

Charset ChooseCharset(std::string_view codeset, bool installed, std::string_view localeName) {
  if (installed) return CharsetOfCodeset(codeset);
  return CharsetOfCodeset(CodesetOfLocaleName(localeName));
}

Charset ChooseTerminalCharset(Charset localeCharset, int terminfoUtf8) {
  // Both 0 and -1 (no U8) leave the locale's choice standing.
  return terminfoUtf8 >= 1 ? Charset::kUtf8 : localeCharset;
}

TerminalOptions ChooseTerminalBasics(Charset charset, std::string_view term, bool overSsh) {
  TerminalOptions options;
  options.charset = charset;
  options.colours = IsLinuxConsole(term) ? ColourDialect::kLinuxConsole : ColourDialect::kXterm;
  options.escapeWaitMilliseconds = overSsh ? 100 : 30;
  options.term = std::string(term);
  return options;
}

ColourDialect ChooseColourDialect(std::string_view term, std::string_view colourTerm, int terminfoColours,
                                  bool terminfoDirectColour) {
  // Tested first, so that a COLORTERM of "truecolor" cannot override the console's own dialect.
  if (IsLinuxConsole(term)) return ColourDialect::kLinuxConsole;
  const std::string told = Normalised(colourTerm);
  if (told == "truecolor" || told == "24bit" || terminfoDirectColour) return ColourDialect::kTrueColour;
  if (terminfoColours >= 256) return ColourDialect::kXterm256;
  return ColourDialect::kXterm;
}

bool LacksAlternateScreen(std::string_view term, bool insideScreen, bool insideTmux, bool terminfoAlternateScreen) {
  if (!terminfoAlternateScreen) return true;
  // The TMUX test matters because tmux may also use a TERM starting with "screen", and inherits
  // STY when started inside GNU screen.
  return insideScreen && !insideTmux && term.starts_with("screen");
}

}  // namespace qel
