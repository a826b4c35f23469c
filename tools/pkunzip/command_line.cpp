#include "pkunzip/command_line.h"

namespace qel::pkunzip {
namespace {

CommandLine Wrong(std::string what) {
  CommandLine line;
  line.action = CommandLine::Action::kWrong;
  line.wrong = std::move(what);
  return line;
}

bool IsHelp(std::string_view argument) {
  return argument == "--help" || argument == "-h" || argument == "-H" || argument == "-?";
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine line;
  int positional = 0;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
    if (option && IsHelp(argument)) {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (option && argument == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
    if (option && argument == "--") {
      optionsEnded = true;
    } else if (option && (argument == "-o" || argument == "-O")) {
      line.overwrite = true;
    } else if (option) {
      return Wrong("unknown option \"" + argument + "\"");
    } else if (positional == 0) {
      line.archive = argument;
      ++positional;
    } else if (positional == 1) {
      line.directory = argument;
      ++positional;
    } else {
      return Wrong("too many arguments: only ARCHIVE and DIRECTORY are taken");
    }
  }
  if (positional == 0) return Wrong("no archive named");
  return line;
}

std::string UsageText(std::string_view hostNotes) {
  std::string text =
      "Usage: pkunzip [-o] ARCHIVE [DIRECTORY]\n"
      "\n"
      "Unpacks the ZIP archive ARCHIVE into the current directory, or into\n"
      "DIRECTORY, which must exist. Sub-directories are made as needed.\n"
      "\n"
      "  -o, -O     replace existing files without asking; without it an existing\n"
      "             file is kept and named on standard error\n"
      "  --help     show this text\n"
      "  --version  show the version of this extractor and of the libraries it uses\n"
      "\n"
      "Every file is written under a temporary name and put in place only when it\n"
      "is complete and its CRC matches, so a damaged entry leaves no file behind\n"
      "and an existing file as it was. Entries that would land outside the target\n"
      "directory (\"..\", absolute paths, drive letters, paths through links),\n"
      "links, devices, FIFOs and names with control characters are refused.\n";
  text += hostNotes;
  text +=
      "\n"
      "Entries are read through the archive's central directory: names, modes\n"
      "and kinds come from there, and an entry whose local header disagrees with\n"
      "it is refused. Names not marked as UTF-8 are read as code page 437.\n"
      "\n"
      "After an entry that fails, pkunzip goes on with the next one, and names\n"
      "every entry that was not written on standard error. An archive whose\n"
      "central directory cannot be found or is damaged, or whose entries overlap\n"
      "(a zip bomb), is refused whole.\n"
      "\n"
      "Exit status: 0 when every entry was written whole, 1 when any entry was\n"
      "not written or the target directory cannot be opened, 2 for a wrong\n"
      "command line, 3 when the archive cannot be read as a ZIP archive, 12 when\n"
      "its entries overlap (possible zip bomb).\n";
  return text;
}

}  // namespace qel::pkunzip
