// What the subcommands of upgr62-pack share (pack/command.h). A subcommand
// gets the arguments after its name; a failure is thrown as PackError (exit
// status 1) or UsageError (exit status 2), its message saying what happened
// and what to do.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::pack {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Arguments = std::span<const std::string>;

// True when the arguments ask for the subcommand's help.
bool AsksForHelp(Arguments arguments);

// The positional arguments, exactly count of them; throws UsageError otherwise.
std::vector<std::string> TakePositional(Arguments arguments, std::size_t count,
                                        std::string_view usage);

// An option a subcommand takes: "--name VALUE" and "--name=VALUE" when it
// takes a value, "--name" alone when not; shortName ("-q") is the same. An
// option is given once, a repeatable one ("--exclude A --exclude B") as
// often as wanted.
struct KnownOption {
  std::string_view name;
  bool takesValue = false;
  std::string_view shortName = {};
  bool repeatable = false;
};

struct ParsedArguments {
  std::vector<std::pair<std::string, std::string>> options;  // by long name, as given
  std::vector<std::string> positional;

  bool Has(std::string_view name) const;
  std::string Value(std::string_view name) const;  // empty when not given
  std::vector<std::string> Values(std::string_view name) const;  // each value given, in order
};

// Options anywhere, positional arguments in order, "--" ending the options.
// Throws UsageError for an unknown option, a value missing or not taken, and
// an option that is not repeatable given twice.
ParsedArguments ParseArguments(Arguments arguments, std::span<const KnownOption> options,
                               std::string_view usage);

// Refuses, before any work, an output the packer must not replace: "-", and
// an existing path that is not a regular file (a directory, a device, a FIFO,
// a socket), which is left untouched.
void RequireReplaceableOutput(const std::filesystem::path& path);

// What a file that is not a regular one is, for a refusal: "a directory",
// "a FIFO", "a character device", ...
const char* KindOfFile(mode_t mode);

// Refuses a path that does not exist ("the installer \"x\" does not exist")
// or is not a regular file ("... is not a file"); role names it.
void RequireRegularFile(const std::filesystem::path& path, const char* role);

// A temporary directory, removed with everything in it when it goes out of scope.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qel::pack
