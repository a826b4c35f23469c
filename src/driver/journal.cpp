/*
 * Records a run in two places: one JSON object a line in journal.log, and short readable lines in
 * journal.stages; a null stream leaves its part out. JournalStart comes first, because JournalEnd
 * measures the time from it; steps, notes and file changes go between them, each flushed as it
 * happens. The file helpers at the end only read: they supply sizes, checksums and the version
 * line for the log, and the dry run uses the digest to compare files.
 */
#include "driver/journal.h"

#include <array>
#include <ctime>
#include <vector>

#include "core/file_reading.h"
#include "core/sha256.h"

namespace qel {
namespace {

void WriteLogLine(Journal& journal, const std::string& object) {
  if (journal.log == nullptr) return;
  // One write a line (the stream's buffer holds a whole line): a killed run
  // leaves whole lines only, but for the one being written.
  std::fputs((object + "\n").c_str(), journal.log);
  // Hands the line to the system at once; left in the stream's buffer, it would be lost with a
  // killed process.
  std::fflush(journal.log);
}

void WriteStageLine(Journal& journal, std::string_view words) {
  if (journal.stages == nullptr) return;
  // A string_view need not end in a null character, so the precision carries its length.
  std::fprintf(journal.stages, "%s: %.*s\n", journal.programName.c_str(), static_cast<int>(words.size()),
               words.data());
  std::fflush(journal.stages);
}

// The time in UTC as ISO 8601, worked out here: the C library's gmtime and
// strftime would bring its time-zone and locale machinery along.
std::string UtcNow() {
  const auto seconds = static_cast<std::int64_t>(std::time(nullptr));
  std::int64_t days = seconds / 86400;
  std::int64_t inDay = seconds % 86400;
  // Division rounds toward zero, so a time before 1970 needs a borrowed day: -1 second becomes day
  // -1 and second 86399, which is 1969-12-31T23:59:59Z.
  if (inDay < 0) {
    inDay += 86400;
    --days;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  CivilDate(days, year, month, day);
  std::array<char, 80> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day,
                static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return text.data();
}

std::string_view ChangeWords(FileChange change) {
  switch (change) {
    case FileChange::kWritten: return "written";
    case FileChange::kReplaced: return "replaced";
    case FileChange::kRemoved: return "removed";
    case FileChange::kDirectoryMade: return "directory";
  }
  // Reached only by a value outside the enumeration.
  return "written";
}

// The name as the product directory has it, without a leading "./".
std::string_view ProductName(std::string_view hostPath) {
  while (hostPath.starts_with("./") || hostPath.starts_with(".\\")) hostPath.remove_prefix(2);
  return hostPath;
}

}  // namespace

// Turns days since 1970-01-01 into a Gregorian date with whole-number arithmetic. Day 0 becomes
// 719468: era 4, day of era 135080, year of era 369, day of year 306, month 10 counted from March,
// and so 1970-01-01.
void CivilDate(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;  // from 0000-03-01, so that a leap day ends its year
  // 146097 days make 400 years, after which the calendar repeats. The subtraction makes negative
  // days round down, so that dayOfEra stays within 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // The corrections take out the leap days before dividing by 365. Day 1460, the leap day that
  // ends the fourth year, gives 1459 / 365 = 3; uncorrected it would open year 4.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, each run of five months has 153 days, so this finds the month without a table:
  // day 30 gives 0 (March), day 31 gives 1 (April).
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

std::string_view StepWords(ProgramStep step) {
  switch (step) {
    case ProgramStep::kReadVersionFile: return "reading qel.vrs";
    case ProgramStep::kAskDiskSpace: return "disk space: confirmed";
    case ProgramStep::kHoldProductDirectory: return "holding the product directory, proving upgr62.exe";
    case ProgramStep::kOpenInstaller: return "writing pkunzip.exe and qel62pls.cod from upgr62.exe";
    case ProgramStep::kDecodeStepUpFile: return "decoding qel62pls.cod into qel62pls.zip";
    case ProgramStep::kMeasureRoom: return "measuring the room the upgrade needs against the free room";
    case ProgramStep::kRunExtractor: return "running pkunzip -o qel62pls.zip > nul";
    case ProgramStep::kProveContainer: return "proving that every plus file fits and has its place";
    case ProgramStep::kExtractContainer: return "writing the plus files from qel62pls.cab";
    case ProgramStep::kCheckMarker: return "looking for qel.mgm";
    case ProgramStep::kShowFailure: return "the upgrade failed";
    case ProgramStep::kDeleteContainer: return "deleting qel62pls.cab";
    case ProgramStep::kDeleteStepUpFile: return "deleting qel62pls.cod";
    case ProgramStep::kDeleteArchive: return "deleting qel62pls.zip";
    case ProgramStep::kShowSuccess: return "the plus edition is in place";
    case ProgramStep::kWriteVersionLine: return "writing the plus version line into qel.vrs";
    // A step without words still reaches the log, where its number identifies it.
    default: return "";
  }
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    // Unsigned, because where char is signed a UTF-8 byte of 0x80 or more would be negative and
    // pass for a control character. Such bytes are copied unchanged, so the text must already be
    // UTF-8.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
      json += escaped.data();
    } else {
      json += c;
    }
  }
  return json + "\"";
}

void JournalStart(Journal& journal, std::string_view mode) {
  // The steady clock keeps the duration right when the system's time is set during the run; UtcNow
  // supplies the time of day.
  journal.started = std::chrono::steady_clock::now();
  WriteLogLine(journal, "{\"event\":\"start\",\"mode\":" + JsonString(mode) + ",\"time\":" + JsonString(UtcNow()) +
                            ",\"kit\":" + JsonString(QEL_KIT_VERSION) + "}");
}

void JournalStep(Journal& journal, ProgramStep step) {
  // Kept even when both streams are null: the caller's outcome depends on whether the last step
  // was kWriteVersionLine.
  journal.lastStep = step;
  const std::string_view words = StepWords(step);
  WriteStageLine(journal, words);
  WriteLogLine(journal, "{\"event\":\"step\",\"step\":" + std::to_string(static_cast<int>(step)) +
                            ",\"what\":" + JsonString(words) + "}");
}

void JournalNote(Journal& journal, std::string_view note) {
  WriteStageLine(journal, note);
  WriteLogLine(journal, "{\"event\":\"note\",\"what\":" + JsonString(note) + "}");
}

void JournalFile(Journal& journal, FileChange change, std::string_view hostPath) {
  // Leaves before the digest, so that a run without a log does not read every written file again.
  if (journal.log == nullptr) return;
  std::string line = "{\"event\":\"file\",\"action\":" + JsonString(ChangeWords(change)) +
                     ",\"name\":" + JsonString(ProductName(hostPath));
  // Removed files and directories have no content to describe. The digest is read back from the
  // disk now, so the content must be complete by this call; if it cannot be read, size and
  // checksum are null.
  if (change == FileChange::kWritten || change == FileChange::kReplaced) {
    const std::optional<FileDigest> digest = DigestOfFile(std::string(hostPath));
    line += digest ? ",\"size\":" + std::to_string(digest->size) + ",\"sha256\":" + JsonString(digest->sha256)
                   : std::string(",\"size\":null,\"sha256\":null");
  }
  WriteLogLine(journal, line + "}");
}

void JournalEnd(Journal& journal, std::string_view outcome, int status, const std::optional<std::string>& before,
                const std::optional<std::string>& after) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - journal.started).count();
  std::array<char, 32> taken{};
  std::snprintf(taken.data(), taken.size(), "%.3f", seconds);
  // Keeps a missing line apart from an empty one: null against "".
  const auto orNull = [](const std::optional<std::string>& text) { return text ? JsonString(*text) : "null"; };
  WriteLogLine(journal, "{\"event\":\"end\",\"outcome\":" + JsonString(outcome) +
                            ",\"status\":" + std::to_string(status) + ",\"before\":" + orNull(before) +
                            ",\"after\":" + orNull(after) + ",\"seconds\":" + taken.data() + "}");
}

// Gives no digest if the file cannot be opened, is not a regular file, or fails while being read,
// or if hashing is unavailable. An empty file does have one, with size 0.
std::optional<FileDigest> DigestOfFile(const std::string& hostPath) {
  const std::optional<OpenedForReading> file = OpenFileForReading(hostPath);
  if (!file) return std::nullopt;
  Sha256 hash;
  std::optional<FileDigest> digest;
  if (file->regular && hash.usable()) {
    std::vector<std::uint8_t> block(256 * 1024);
    std::uint64_t at = 0;
    bool failed = false;
    for (;;) {
      const ReadAtResult read = ReadFileAt(file->fd, block, at);
      if (read.failed) failed = true;
      // A count of 0 is the end of the file; a shorter block than asked for is not, since the next
      // read goes on from at.
      if (read.failed || read.count == 0) break;
      hash.Update(block.data(), read.count);
      at += read.count;
    }
    if (!failed) {
      std::array<std::uint8_t, kSha256Bytes> bytes{};
      hash.Digest(bytes.data());
      // The size is the number of bytes hashed, so size and checksum describe the same data.
      digest = FileDigest{at, ""};
      for (const std::uint8_t byte : bytes) {
        constexpr std::string_view kHex = "0123456789abcdef";
        digest->sha256 += kHex[byte >> 4];
        digest->sha256 += kHex[byte & 15];
      }
    }
  }
  // Every path after a successful open comes through here, so the file is closed on failure too.
  CloseReadFile(file->fd);
  return digest;
}

// Looks at no more than the first 512 bytes. An empty file gives an empty line; nullopt means that
// it could not be opened or read.
std::optional<std::string> FirstLineOfFile(const std::string& hostPath) {
  const std::optional<OpenedForReading> file = OpenFileForReading(hostPath);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> head(512);
  const ReadAtResult read = ReadFileAt(file->fd, head, 0);
  CloseReadFile(file->fd);
  if (read.failed) return std::nullopt;
  std::string line(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(read.count));
  // Ends the line at a carriage return or at 0x1A, the DOS end-of-file mark; with neither,
  // everything read is the line.
  line = line.substr(0, line.find_first_of("\r\x1A"));
  return line;
}

}  // namespace qel
