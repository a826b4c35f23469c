/*
 * Defines argument helpers, whole-file reading and writing, and the self-removing temporary
 * directory. A bad command line ends in UsageError, a file that cannot be used in PackError.
 */
#include "cli.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <stdlib.h>

#include "pack/lib/output_file.h"
#include "pack/lib/record_writer.h"

namespace qel::pack {

bool AsksForHelp(Arguments arguments) {
  for (const std::string& argument : arguments) {
    // The whole argument must match, so "--help=x" does not ask for help.
    if (argument == "--help" || argument == "-h") return true;
  }
  return false;
}

std::vector<std::string> TakePositional(Arguments arguments, std::size_t count,
                                        std::string_view usage) {
  std::vector<std::string> positional;
  for (const std::string& argument : arguments) {
    // The length test lets a lone "-" through as a positional argument.
    if (argument.size() > 1 && argument[0] == '-') {
      throw UsageError("unknown option \"" + argument + "\"; usage: " + std::string(usage));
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

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::error_code error;
  // Tested before opening, because opening a FIFO for reading could wait for a writer. A missing
  // path gives false here as well.
  if (!std::filesystem::is_regular_file(path, error)) {
    throw PackError("\"" + path.string() + "\" is not a readable file; check the name");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("\"" + path.string() + "\" cannot be opened: " + std::strerror(errno));
  // Reads up to the end of the stream without asking for a size; the default-made iterator is the
  // end mark. The extra parentheses keep the line from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("\"" + path.string() + "\" cannot be read to its end");
  return bytes;
}

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  OutputFile out(path);
  out.Write(bytes);
  // Comes last, so an exception from Write leaves the final name alone.
  out.Commit();
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "upgr62-pack-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw PackError(std::string("no temporary directory can be made: ") + std::strerror(errno) +
                    "; check TMPDIR and the free space");
  }
  // Stored after mkdtemp has replaced the X, since the destructor removes whatever path_ names.
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qel::pack
