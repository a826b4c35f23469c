#include "pack/cli.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <stdlib.h>
#include <sys/stat.h>

#include "pack/pack_error.h"
#include "pack/shown_name.h"

namespace qel::pack {

void RequireRegularFile(const std::filesystem::path& path, const char* role) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    throw PackError(std::string("the ") + role + " " + QuotedName(path.string()) +
                    " does not exist; check the name");
  }
  if (!std::filesystem::is_regular_file(path, error)) {
    throw PackError(std::string("the ") + role + " " + QuotedName(path.string()) +
                    " is not a file; check the name");
  }
}

bool AsksForHelp(Arguments arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") return true;
  }
  return false;
}

std::vector<std::string> TakePositional(Arguments arguments, std::size_t count,
                                        std::string_view usage) {
  std::vector<std::string> positional;
  for (const std::string& argument : arguments) {
    if (argument.size() > 1 && argument[0] == '-') {
      throw UsageError("unknown option " + QuotedName(argument) + "; usage: " + std::string(usage));
    }
    positional.push_back(argument);
  }
  if (positional.size() != count) {
    throw UsageError("expected " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") +
                     ", got " + std::to_string(positional.size()) +
                     "; usage: " + std::string(usage));
  }
  return positional;
}

std::vector<std::string> ParsedArguments::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [option, value] : options) {
    if (option == name) values.push_back(value);
  }
  return values;
}

bool ParsedArguments::Has(std::string_view name) const {
  for (const auto& [option, value] : options) {
    if (option == name) return true;
  }
  return false;
}

std::string ParsedArguments::Value(std::string_view name) const {
  for (const auto& [option, value] : options) {
    // An option without a value is stored with an empty one, so for those ask Has; for the others
    // an empty result does mean "not given", because ParseArguments refuses empty values.
    if (option == name) return value;
  }
  return {};
}

ParsedArguments ParseArguments(Arguments arguments, std::span<const KnownOption> options,
                               std::string_view usage) {
  const std::string tail = "; usage: " + std::string(usage);
  ParsedArguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      parsed.positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string given = argument.substr(0, equals);
    const KnownOption* known = nullptr;
    for (const KnownOption& option : options) {
      if (given == option.name || (!option.shortName.empty() && given == option.shortName)) {
        known = &option;
      }
    }
    if (known == nullptr) throw UsageError("unknown option " + QuotedName(given) + tail);
    const std::string name(known->name);
    if (!known->repeatable && parsed.Has(name)) throw UsageError(name + " is given twice; give it once" + tail);
    std::string value;
    if (!known->takesValue) {
      if (equals != std::string::npos) throw UsageError(name + " takes no value" + tail);
    } else if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      throw UsageError(name + " needs a value" + tail);
    }
    if (known->takesValue && value.empty()) throw UsageError(name + " needs a value" + tail);
    parsed.options.emplace_back(name, value);
  }
  return parsed;
}

const char* KindOfFile(mode_t mode) {
  return S_ISDIR(mode)    ? "a directory"
         : S_ISCHR(mode)  ? "a character device"
         : S_ISBLK(mode)  ? "a block device"
         : S_ISFIFO(mode) ? "a FIFO"
         : S_ISSOCK(mode) ? "a socket"
                          : "not a regular file";
}

void RequireReplaceableOutput(const std::filesystem::path& path) {
  if (path == "-") {
    throw UsageError("\"-\" does not mean standard output here, and a file of that name is "
                     "rarely meant; name the output file (./- if you do mean that name)");
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return;  // a new file
  if (S_ISREG(info.st_mode)) return;
  const char* kind = KindOfFile(info.st_mode);
  throw PackError("the output " + QuotedName(path.string()) + " is " + kind +
                  ", which the packer does not replace; it was left untouched: name a regular file");
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "upgr62-pack-XXXXXX").string();
  // mkdtemp overwrites the six X in place, so it needs a writable string, which afterwards holds
  // the real name. When it fails the constructor throws and the destructor does not run, so
  // nothing is removed.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw PackError(std::string("no temporary directory can be made: ") + std::strerror(errno) +
                    "; check TMPDIR and the free space");
  }
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // The form with an error code is used because an exception leaving a destructor would end the
  // program; what cannot be removed stays behind.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qel::pack
