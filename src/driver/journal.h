// What an administrator is told of a run: one line a stage on the standard
// error (the unattended upgrade), and the log (--log FILE), one JSON object a
// line, written and flushed as the run goes, so that a run that is killed
// leaves a log that reads up to its last whole line. docs/administrators.md
// has the log's schema.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files/file_changes.h"
#include "platform/errors/program_steps.h"

namespace qel {

struct Journal {
  std::FILE* log = nullptr;     // the log, or none
  std::FILE* stages = nullptr;  // where the stage lines go, or nowhere
  std::string programName;      // how the stage lines begin
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::optional<ProgramStep> lastStep;  // the last step begun
  std::string outcome;                  // set where the run decides it itself
};

// The words of a step of the upgrade, as the stage lines and the log name it.
std::string_view StepWords(ProgramStep step);

// The civil (proleptic Gregorian) date of a day counted from 1970-01-01.
void CivilDate(std::int64_t days, int& year, int& month, int& day);

// A string as a JSON string, quotes included.
std::string JsonString(std::string_view text);

void JournalStart(Journal& journal, std::string_view mode);
void JournalStep(Journal& journal, ProgramStep step);
// A line of its own on the stage stream, also kept in the log as a note.
void JournalNote(Journal& journal, std::string_view note);
// A file the run changed; name and size and SHA-256 of what is there now
// (nothing for a removed file or a directory).
void JournalFile(Journal& journal, FileChange change, std::string_view hostPath);
// The last line: the outcome, the exit status, qel.vrs's first line before
// the run and after it (nothing where there was none), and the time taken.
void JournalEnd(Journal& journal, std::string_view outcome, int status, const std::optional<std::string>& before,
                const std::optional<std::string>& after);

// The SHA-256 of the file as 64 hex digits, and its size; nothing when it
// cannot be read (or the host has no SHA-256).
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;
};
std::optional<FileDigest> DigestOfFile(const std::string& hostPath);

// The first line of a version file as the host holds it (without CR LF),
// read without the file services; nothing when it cannot be read.
std::optional<std::string> FirstLineOfFile(const std::string& hostPath);

}  // namespace qel
