// A subcommand of upgr62-pack: its name, its command line, a summary for the
// packer's list of commands, its help and what runs it. Each lives in
// commands/<name>.cpp with its help beside it; main.cpp lists them in one
// table, from which the packer's own help is made, so that the list and the
// commands always agree.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "pack/cli.h"

namespace qel::pack {

struct Command {
  std::string_view name;
  std::string_view usage;        // the command line: "upgr62-pack cab DIR OUT"
  std::string_view summary;      // what it does, for the list of commands; "\n" between lines
  std::string_view description;  // its help, after the usage line
  int (*run)(Arguments arguments);
};

extern const Command kBuildCommand;
extern const Command kCabCommand;
extern const Command kEncodeCommand;
extern const Command kDecodeCommand;
extern const Command kListCommand;
extern const Command kVerifyCommand;
extern const Command kContentsCommand;
extern const Command kTryCommand;
extern const Command kVersionFileCommand;
extern const Command kShowCommand;

// "upgr62-pack NAME --help": the usage line, a blank line, the description.
std::string CommandHelp(const Command& command);

// "upgr62-pack --help": the packer's usage, each command's command line and
// summary, and what holds for all of them.
std::string PackerHelp(std::span<const Command* const> commands);

}  // namespace qel::pack
