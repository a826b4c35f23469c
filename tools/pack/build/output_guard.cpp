#include "pack/build/output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/format.h"
#include "core/posix/unique_fd.h"
#include "pack/pack_error.h"
#include "pack/proof/payload_layout.h"
#include "pack/shown_name.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

// The path with every link of its existing part followed, so that a link to
// the plus tree or into it counts as what it points at.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return path.lexically_normal();
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

bool IsInside(const fs::path& path, const fs::path& directory) {
  const fs::path relative = path.lexically_relative(directory);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

std::optional<std::pair<dev_t, ino_t>> FileIdentity(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair(info.st_dev, info.st_ino);
}

}  // namespace

std::vector<std::string> OutputProblems(const fs::path& output, const fs::path& plusDir,
                                        std::span<const NamedInput> inputs,
                                        std::span<const RecordFile> plusFiles) {
  std::vector<std::string> problems;
  const std::string shown = "the output " + QuotedName(output.string());
  if (IsInside(Resolved(output), Resolved(plusDir))) {
    problems.push_back(shown + " lies inside the plus edition " + QuotedName(plusDir.string()) +
                       ", so it would replace a plus file or be packed into the next build; "
                       "name an output outside that directory");
  }
  const std::optional<std::pair<dev_t, ino_t>> identity = FileIdentity(output);
  if (!identity) return problems;  // a new file is none of the inputs
  for (const NamedInput& input : inputs) {
    if (FileIdentity(input.path) == identity) {
      problems.push_back(shown + " is " + input.role + " " + QuotedName(input.path.string()) +
                         " itself (or a link to it), which the build reads; name a different "
                         "output file");
    }
  }
  for (const RecordFile& file : plusFiles) {
    if (FileIdentity(file.dataFile) == identity) {
      problems.push_back(shown + " is the plus file " + QuotedName(file.dataFile) +
                         " (or a link to it), which the build packs; name a different output "
                         "file");
      break;
    }
  }
  return problems;
}

std::string CarriedPayloadProblem(const NamedInput& program) {
  const posix::UniqueFd in(open(program.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!in.valid() || fstat(in.get(), &info) != 0) {
    throw PackError("cannot read " + program.role + " " + QuotedName(program.path.string()) + " (" +
                    std::strerror(errno) + "): check that it is readable");
  }
  const auto size = static_cast<std::int64_t>(info.st_size);
  std::array<std::uint8_t, kPayloadTrailerBytes> trailer{};
  if (size < static_cast<std::int64_t>(trailer.size()) ||
      pread(in.get(), trailer.data(), trailer.size(), size - static_cast<off_t>(trailer.size())) !=
          static_cast<ssize_t>(trailer.size())) {
    return {};
  }
  // A bare program may end in zero bytes, but never in four zero bytes and
  // the offset of a place inside it.
  const std::optional<std::uint32_t> start = ReadPayloadTrailer(trailer);
  if (!start || *start == 0 || *start > size - static_cast<std::int64_t>(trailer.size())) return {};
  const std::string shown = program.role + " " + QuotedName(program.path.string());
  const RecordLayout layout = ReadPayloadLayout(
      [&](std::int64_t at, std::span<std::uint8_t> out) {
        if (pread(in.get(), out.data(), out.size(), at) != static_cast<ssize_t>(out.size())) {
          throw PackError("cannot read " + shown + " to its end: check that nothing else writes it");
        }
      },
      size, [](const RecordInLayout&) {});
  if (layout.holds()) {
    return shown + " already carries a payload (" + std::to_string(layout.recordCount) +
           " records from offset " + std::to_string(*start) +
           "): it is a built installer, not the bare program; give the kit's own program";
  }
  return shown + " ends in a payload trailer (naming offset " + std::to_string(*start) +
         "): it is a damaged or cut installer, not the bare program; give the kit's own program";
}

void RequireOutputIsNotInput(const fs::path& output, const NamedInput& input) {
  const std::optional<std::pair<dev_t, ino_t>> identity = FileIdentity(output);
  if (identity && identity == FileIdentity(input.path)) {
    throw PackError("the output " + QuotedName(output.string()) + " is " + input.role + " " +
                    QuotedName(input.path.string()) +
                    " itself (or a link to it), which would be destroyed while it is read; it "
                    "was left untouched: name a different output file");
  }
}

}  // namespace qel::pack
