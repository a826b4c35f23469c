/*
 * Walks the central directory, plans each entry and passes those not refused to the writer. A
 * Problem from any step is reported and counted, and the loop goes on, so the entries written and
 * not written add up to the entries met.
 */
#include "pkunzip/extraction.h"

namespace qel::pkunzip {
namespace {

std::optional<Problem> ExtractEntry(const zipseg::ReadAt& read, const zipseg::CentralDirectoryPlace& place,
                                    const zipseg::CentralEntry& entry, const EntryPlan& plan, TargetWriter& writer) {
  // Returning no problem without calling the writer counts the entry as written.
  if (plan.targetItself) return std::nullopt;
  if (plan.kind == EntryKind::kDirectory) return writer.MakeDirectory(plan.path.levels);
  std::string why;
  // Directories have returned by now, so the local header is checked for files only.
  const std::optional<std::uint64_t> dataOffset = zipseg::CheckLocalHeader(read, place, entry, why);
  if (!dataOffset) return Problem{why, kHintDamaged};
  return writer.WriteFile(entry, plan, *dataOffset);
}

}  // namespace

void Reporter::Refused(const std::string& entryName, const Problem& problem) const {
  std::fprintf(problems, "pkunzip: \"%s\" not extracted: %s; %s.\n", PrintableName(entryName).c_str(),
               problem.why.c_str(), problem.hint);
}

void Reporter::Written(const std::string& entryName) const {
  std::fprintf(progress, "  Extracting: %s\n", PrintableName(entryName).c_str());
}

ExtractSummary ExtractEntries(const zipseg::ReadAt& read, const zipseg::CentralDirectoryPlace& place,
                              const EntryRules& rules, TargetWriter& writer, const Reporter& report) {
  ExtractSummary summary;
  zipseg::CentralDirectoryReader directory(read, place);
  zipseg::CentralEntry entry;
  while (directory.Next(entry)) {
    ++summary.entries;
    const EntryPlan plan = PlanEntry(entry, rules);
    std::optional<Problem> problem = plan.refusal;
    if (!problem) problem = ExtractEntry(read, place, entry, plan, writer);
    if (problem) {
      report.Refused(plan.name, *problem);
      ++summary.notWritten;
      continue;
    }
    // Files are named as they are written; directories are made without a word.
    if (plan.kind == EntryKind::kFile) report.Written(plan.name);
    ++summary.written;
  }
  // The loop also ends when the directory cannot be read further; this text tells that from a
  // normal end, and entries handled before it stay counted.
  summary.cutShort = directory.problem();
  return summary;
}

}  // namespace qel::pkunzip
