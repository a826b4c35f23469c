// pkunzip: the ZIP extractor that travels inside the installer's payload.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <archive.h>

#include "pkunzip/posix/dos_path.h"
#include "pkunzip/posix/extract.h"
#include "core/identity_mark.h"

namespace {

// Read by the packer from this file's bytes, so that only this extractor
// goes into an installer's payload. It deciphers nothing: no key fingerprint.
// Nothing refers to it: `used` keeps the compiler from dropping it, `retain`
// the linker's removal of unused sections.
[[gnu::used, gnu::retain]] constexpr qel::IdentityMarkBytes kExtractorIdentity =
    qel::MakeIdentityMark({qel::kIdentityFormatVersion, qel::ProgramKind::kExtractor, 0});

constexpr int kAllWritten = 0;
constexpr int kNotAllWritten = 1;
constexpr int kBadCommandLine = 2;
// As Info-ZIP's unzip for an archive it cannot read as one.
constexpr int kArchiveUnreadable = 3;

constexpr const char* kUsage =
    "Usage: pkunzip [-o] ARCHIVE [DIRECTORY]\n"
    "\n"
    "Unpacks the ZIP archive ARCHIVE into the current directory, or into\n"
    "DIRECTORY, which must exist. Sub-directories are made as needed.\n"
    "\n"
    "  -o         replace existing files without asking; without it an existing\n"
    "             file is kept and named on standard error\n"
    "  --help     show this text\n"
    "  --version  show the version of this extractor and of libarchive\n"
    "\n"
    "Every file is written under a temporary name and put in place only when it\n"
    "is complete and its CRC matches, so a damaged entry leaves no file behind\n"
    "and an existing file as it was. Entries that would land outside the target\n"
    "directory (\"..\", absolute paths, drive letters, paths through symbolic\n"
    "links), links, devices, FIFOs and names with control characters are refused.\n"
    "Set-user-ID, set-group-ID and sticky bits and owners are never restored.\n"
    "\n"
    "Entries are read through the archive's central directory: names, modes\n"
    "and kinds come from there, and an entry whose local header disagrees with\n"
    "it is refused. Names not marked as UTF-8 are read as code page 437.\n"
    "\n"
    "After an entry that fails, pkunzip goes on with the next one, and names\n"
    "every entry that was not written on standard error. An archive whose\n"
    "central directory cannot be found or is damaged is refused whole.\n"
    "\n"
    "Exit status: 0 when every entry was written whole, 1 when any entry was\n"
    "not written or the target directory cannot be opened, 2 for a wrong\n"
    "command line, 3 when the archive cannot be read as a ZIP archive.\n";

int BadCommandLine(const std::string& what) {
  std::fprintf(stderr, "pkunzip: %s.\nRun \"pkunzip --help\" for the usage.\n", what.c_str());
  return kBadCommandLine;
}

}  // namespace

int main(int argc, char** argv) {
  // Over a file-size limit (ulimit -f) a write must fail like a full disk, so
  // that the entry's temporary file is removed and the entry named; the
  // default action of SIGXFSZ would end the program and leave it behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // Names marked as UTF-8 in an archive are taken as they are only under a
  // UTF-8 character type; under the plain C locale they would be mangled.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");

  qel::pkunzip::ExtractOptions options;
  int positional = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!optionsEnded && (argument == "--help" || argument == "-h" || argument == "-?")) {
      std::fputs(kUsage, stdout);
      return kAllWritten;
    }
    if (!optionsEnded && argument == "--version") {
      std::printf("pkunzip %s (payload format %u, %s)\n", QEL_KIT_VERSION,
                  qel::kIdentityFormatVersion, archive_version_details());
      return kAllWritten;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "-o") {
      options.overwrite = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return BadCommandLine("unknown option \"" + argument + "\"");
    } else if (positional == 0) {
      options.archive = argument;
      ++positional;
    } else if (positional == 1) {
      options.directory = argument;
      ++positional;
    } else {
      return BadCommandLine("too many arguments: only ARCHIVE and DIRECTORY are taken");
    }
  }
  if (positional == 0) return BadCommandLine("no archive named");
  // As a DOS program, the extractor finds its archive and its folder whatever
  // the case of their names.
  options.archive = qel::pkunzip::MatchCaseOfExistingPath(options.archive);
  if (!options.directory.empty()) options.directory = qel::pkunzip::MatchCaseOfExistingPath(options.directory);

  const qel::pkunzip::ExtractSummary summary =
      qel::pkunzip::ExtractArchive(options, stdout, stderr);
  if (summary.notWritten > 0) {
    std::fprintf(stderr, "pkunzip: %d of %d entries were not written (see above).\n",
                 summary.notWritten, summary.entries);
  }
  if (summary.archiveUnreadable) return kArchiveUnreadable;
  const bool whole = summary.notWritten == 0 && !summary.targetUnusable;
  return whole ? kAllWritten : kNotAllWritten;
}
