/*
 * Carries one run from the parsed arguments to the exit status, which each early return picks by
 * the step that failed. The target is opened first, then the archive, and the central directory is
 * read through to its end and searched for overlaps before a writer exists, so an archive refused
 * by these checks has no entry written. Every later step reads through the ReadAt that the host
 * sets when it opens the archive. Failures go to err, while help and version text go to out.
 */
#include "pkunzip/program.h"

#include "core/identity_mark.h"
#include "pkunzip/command_line.h"
#include "pkunzip/entry_name.h"
#include "pkunzip/exit_status.h"
#include "zip_segments/entry_spans.h"

namespace qel::pkunzip {
namespace {

int BadCommandLine(std::FILE* err, const std::string& what) {
  std::fprintf(err, "pkunzip: %s.\nRun \"pkunzip --help\" for the usage.\n", what.c_str());
  return kBadCommandLine;
}

// The sentence is built around why, which must therefore be a predicate that follows the archive's
// name, such as "cannot be read: ...". Neither why nor hint may end in a full stop, since the
// format adds it.
void ArchiveProblem(std::FILE* err, const std::string& archive, const std::string& why, const char* hint) {
  std::fprintf(err, "pkunzip: the archive \"%s\" %s; %s.\n", PrintableName(archive).c_str(), why.c_str(), hint);
}

// Read once before anything is written: a damaged directory describes no
// entry reliably. Empty when every header reads as it should.
std::string DirectoryDamage(const zipseg::ReadAt& read, const zipseg::CentralDirectoryPlace& place) {
  zipseg::CentralDirectoryReader check(read, place);
  zipseg::CentralEntry entry;
  // The entries themselves are dropped: the loop only drives the reader to its end, after which
  // problem() tells a clean end from a damaged header.
  while (check.Next(entry)) {
  }
  return check.problem();
}

// What overlaps what, with the names as they may be shown.
std::string OverlapText(const zipseg::EntryOverlap& overlap) {
  const std::string entry =
      "entry " + std::to_string(overlap.entry) + " (\"" + PrintableName(overlap.name) + "\")";
  // Zero means that no other entry is involved. With entry 3 and within 2 the text instead says
  // that the local header of entry 3 lies inside entry 2, each with its name.
  if (overlap.within == 0) return entry + " runs into the central directory";
  return "the local header of " + entry + " lies inside entry " + std::to_string(overlap.within) + " (\"" +
         PrintableName(overlap.withinName) + "\")";
}

}  // namespace

int RunExtractor(std::span<const std::string> arguments, ExtractorHost& host, std::FILE* out, std::FILE* err) {
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(UsageText(host.UsageNotes()).c_str(), out);
      return kAllWritten;
    case CommandLine::Action::kVersion:
      std::fprintf(out, "pkunzip %s (payload format %u, %s)\n", QEL_KIT_VERSION, kIdentityFormatVersion,
                   host.LibraryVersions().c_str());
      return kAllWritten;
    case CommandLine::Action::kWrong: return BadCommandLine(err, line.wrong);
    case CommandLine::Action::kExtract: break;
  }

  // As a DOS program, the extractor finds its archive and its folder whatever
  // the case of their names.
  const std::string archive = host.FindName(line.archive);
  // An empty directory is passed on without a lookup, and the message below shows it as ".".
  const std::string directory = line.directory.empty() ? std::string() : host.FindName(line.directory);
  if (const std::optional<Problem> problem = host.OpenTarget(directory)) {
    std::fprintf(err, "pkunzip: the target directory \"%s\" cannot be opened%s%s; %s.\n",
                 PrintableName(directory.empty() ? "." : directory).c_str(), problem->why.empty() ? "" : ": ",
                 problem->why.c_str(), problem->hint);
    return kNotAllWritten;
  }
  zipseg::ReadAt read;
  std::uint64_t bytes = 0;
  if (const std::optional<Problem> problem = host.OpenArchive(archive, read, bytes)) {
    ArchiveProblem(err, archive, problem->why, problem->hint);
    return kArchiveUnreadable;
  }
  std::string why;
  const std::optional<zipseg::CentralDirectoryPlace> place = zipseg::LocateCentralDirectory(read, bytes, why);
  if (!place) {
    ArchiveProblem(err, archive, "cannot be read: " + why,
                   "make sure it is a whole ZIP archive, or get a fresh copy of it");
    return kArchiveUnreadable;
  }
  if (const std::string damage = DirectoryDamage(read, *place); !damage.empty()) {
    ArchiveProblem(err, archive,
                   "cannot be read: its central directory is damaged (" + damage + "), so nothing was unpacked",
                   kHintDamaged);
    return kArchiveUnreadable;
  }

  // Entries that overlap unpack the same bytes again and again: a zip bomb
  // of a few kilobytes fills the disk. Info-ZIP's unzip refuses them too.
  if (const std::optional<zipseg::EntryOverlap> overlap = zipseg::FindOverlappingEntries(read, *place)) {
    ArchiveProblem(err, archive,
                   "cannot be unpacked: its entries overlap (possible zip bomb): " + OverlapText(*overlap) +
                       ", so nothing was unpacked",
                   kHintUnsafe);
    return kOverlappingEntries;
  }

  const std::unique_ptr<TargetWriter> writer = host.NewWriter(line.overwrite);
  const ExtractSummary summary = ExtractEntries(read, *place, host.Rules(), *writer, Reporter{out, err});
  // Being cut short does not end the run here: the count of unwritten entries is still reported
  // below.
  if (!summary.cutShort.empty()) {
    std::fprintf(err, "pkunzip: the archive \"%s\" cannot be read beyond entry %d: %s; %s.\n",
                 PrintableName(archive).c_str(), summary.entries, summary.cutShort.c_str(), kHintDamaged);
  }
  if (summary.notWritten > 0) {
    std::fprintf(err, "pkunzip: %d of %d entries were not written (see above).\n", summary.notWritten,
                 summary.entries);
  }
  // An unreadable archive outranks unwritten entries: with 2 of 10 entries not written and the
  // reading cut short, both messages appear but the status is kArchiveUnreadable.
  if (!summary.cutShort.empty()) return kArchiveUnreadable;
  return summary.notWritten > 0 ? kNotAllWritten : kAllWritten;
}

}  // namespace qel::pkunzip
