// The version file qel.vrs: its first line is read at start-up, and it is
// rewritten with the plus edition's line after a successful upgrade.
#include "files/version_file.h"

#include <cstdint>
#include <span>
#include <string>

#include "core/kit_names.h"
#include "files/path_helpers.h"
#include "files/release_settings.h"
#include "platform/dos_files/files.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// The file is written under a temporary name and put in place only once the
// line and its CR LF are complete: a full disk or a killed run then leaves the
// old version file or the new one, never an empty or partial one, and the
// product keeps knowing which edition it is.
void ReplaceVersionFile(std::string_view versionLine, bool durable) {
  std::string content(versionLine);
  content += "\r\n";
  const int number = FreeFileNumber();
  OpenReplacement(kVersionFileName, number);
  try {
    WriteBytes(number, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  } catch (const RuntimeError&) {
    AbandonReplacement(number);  // the temporary file goes at once, not only at the end of the run
    throw;
  }
  // A failed commit removes the temporary file itself and frees the number.
  CommitReplacement(number, durable);
}

}  // namespace

std::string ReadVersionLine() {
  // Only a missing file is written anew: one that is there but cannot be read
  // (no read permission, another owner, a pipe) is the user's and stays as
  // it is; the open reports why it cannot be read.
  if (NameExists(kVersionFileName)) {
    const int number = FreeFileNumber();
    OpenFile(kVersionFileName, FileMode::kInput, number);
    // An empty file, or one that starts with Ctrl-Z, has no line: error 62,
    // reported as raised here, with words that tell the user the way out.
    std::string line;
    try {
      line = ReadLine(number);
    } catch (const RuntimeError& error) {
      if (error.number() != kInputPastEnd) throw;
      throw RuntimeError(error.number(), error.statement(),
                         "qel.vrs holds no version line (it is empty or starts with an end-of-file "
                         "mark). Delete it and start the upgrade again: it is then written anew "
                         "with the QEL 6.2 version line.");
    }
    CloseFile(number);
    return line;
  }
  const std::string installedLine = ProgramReleaseSettings().installedLine;
  ReplaceVersionFile(installedLine, false);
  return installedLine;
}

// The line names the edition the files on the disk are: it is made durable
// itself, and the caller has made the plus files durable before.
void WriteVersionLine(std::string_view versionLine) { ReplaceVersionFile(versionLine, true); }

}  // namespace qel
