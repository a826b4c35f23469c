/*
 * Checks a finished installer file from the outside in and collects a proof line for each layer
 * that holds. VerifyInstaller reads the payload's record layout, finds the extractor and the
 * step-up record, then hands that record to ScanZip. There libarchive pulls bytes through
 * ReadDecoded, which reads and deciphers them a piece at a time, and the bytes of the wanted entry
 * are pushed on into a ContainerScanner. DecodingSource carries the file position and a read
 * failure across the C callbacks. The scanner must see the whole entry before its layout is asked
 * for, so the container's checks come last.
 */
#include "pack/installer_proof.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <archive.h>
#include <archive_entry.h>

#include "pack/lib/container_scanner.h"
#include "pack/problem_list.h"
#include "pack/segment_check.h"
#include "pack/lib/dos_name_rules.h"
#include "pack/lib/identity_check.h"
#include "pack/lib/payload_layout.h"
#include "pack/lib/record_writer.h"
#include "pack/lib/step_up_encoder.h"
#include "core/posix/unique_fd.h"

namespace qel::pack {
namespace {

// Begins with a small letter and has no full stop, because the messages join it on after "; " or
// "and ".
constexpr const char* kRebuild = "build the installer again with this packer";
// Whole decode blocks, so that every piece starts a block.
constexpr std::size_t kDecodePieceBytes = kDecodeBlockBytes * 1536;

// The installer finds its files by DOS names, where case does not matter.
bool SameDosName(const std::string& a, const std::string& b) {
  // With both end iterators given, names of different length are unequal and nothing is read past
  // the shorter one. Only A to Z are folded; bytes above 0x7F must match exactly.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// Gives the first match, or null. The pointer leads into layout.records, so the layout must
// outlive it unchanged.
const RecordInLayout* FindRecord(const RecordLayout& layout, const std::string& name) {
  for (const RecordInLayout& record : layout.records) {
    if (SameDosName(record.name, name)) return &record;
  }
  return nullptr;
}

// Fills the whole of out or throws. pread leaves the descriptor's own position alone, so callers
// can read in any order.
void ReadAt(int fd, const std::filesystem::path& path, std::int64_t at, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ends too early, and errno says nothing then. With 4096 bytes wanted at
    // offset 1000 of a file cut to 3000, the first read gives 2000 and the next gives 0.
    if (got <= 0) {
      throw PackError("cannot read \"" + path.string() + "\" (" +
                      (got < 0 ? std::strerror(errno) : "it became shorter") +
                      "): check that nothing else writes it");
    }
    done += static_cast<std::size_t>(got);
  }
}

// The step-up record, deciphered piece by piece as libarchive asks for it.
struct DecodingSource {
  // Borrowed: VerifyInstaller's UniqueFd closes it.
  int fd = -1;
  const std::filesystem::path* path = nullptr;
  std::int64_t next = 0;  // file offset of the next enciphered byte
  // Enciphered bytes still to read. This bound keeps whatever follows the record in the file out
  // of the archive.
  std::int64_t left = 0;
  const StepUpKeyTables* tables = nullptr;
  VerifyProgress* progress = nullptr;
  // Reused for each piece. libarchive is handed a pointer into it, so it must not be resized or
  // moved while the reader is in use.
  std::vector<std::uint8_t> piece = std::vector<std::uint8_t>(kDecodePieceBytes);
  // Why a read failed, kept here because the callback can only return -1; ScanZip prefers it to
  // libarchive's own message.
  std::string failure;
};

// Keeps to libarchive's contract for a read callback: the number of bytes, 0 at the end, -1 on
// failure.
la_ssize_t ReadDecoded(archive*, void* opaque, const void** buffer) {
  auto& source = *static_cast<DecodingSource*>(opaque);
  const auto size = static_cast<std::size_t>(
      std::min<std::int64_t>(source.left, static_cast<std::int64_t>(source.piece.size())));
  if (size == 0) return 0;
  try {
    ReadAt(source.fd, *source.path, source.next, std::span(source.piece.data(), size));
  } catch (const PackError& error) {
    // The exception must not travel through libarchive's C code, so it ends here as text.
    source.failure = error.what();
    return -1;
  }
  // Deciphers in place, with nothing carried over from the piece before. That works because only
  // the last piece can be short, so each one begins on a block boundary.
  DecodeStepUpStream(std::span(source.piece.data(), size), *source.tables);
  source.next += static_cast<std::int64_t>(size);
  source.left -= static_cast<std::int64_t>(size);
  if (source.progress != nullptr) source.progress->Decoded(size);
  *buffer = source.piece.data();
  return static_cast<la_ssize_t>(size);
}

// libarchive's messages may end in a line break, or hold one; inside the
// packer's own sentence they are one line.
std::string Reason(archive* handle) {
  const char* text = archive_error_string(handle);
  std::string reason = text != nullptr ? text : "unknown error";
  // Breaks become blanks first, so that the next loop can strip them from the end: "Bad CRC.\r\n"
  // ends as "Bad CRC".
  for (char& c : reason) c = (c == '\n' || c == '\r') ? ' ' : c;
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
  // A message of nothing but dots and blanks would otherwise leave empty brackets in the sentence.
  return reason.empty() ? "unknown error" : reason;
}

// archive_read_free also closes the reader, so each early return in ScanZip releases it whole.
struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

// An empty problem means the archive was read to its end. Only then does a false found mean that
// the entry is absent.
struct ZipScan {
  std::size_t entries = 0;
  bool found = false;
  std::string problem;
};

// Reads the decoded archive to its end (so that a CRC error anywhere is
// found) and streams the wanted entry's bytes into the scanner.
ZipScan ScanZip(DecodingSource& source, const std::string& wantedEntry, ContainerScanner& scanner,
                VerifyProgress* progress) {
  ZipScan scan;
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  // No other format is enabled, so a tar archive, say, is refused instead of being read as if it
  // were the expected one.
  archive_read_support_format_zip(reader.get());
  // Opening may already call ReadDecoded, so a failed file read can surface here and must not be
  // reported as a wrong format.
  if (archive_read_open(reader.get(), &source, nullptr, ReadDecoded, nullptr) != ARCHIVE_OK) {
    scan.problem = "it is not a ZIP archive (" +
                   (source.failure.empty() ? Reason(reader.get()) : source.failure) + ")";
    return scan;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // Anything but ARCHIVE_OK ends the scan, libarchive's warnings included; the data loop below
    // is as strict.
    if (status != ARCHIVE_OK) {
      // The count has not been raised yet: after two readable entries the failing one is number 3.
      scan.problem = "its entry " + std::to_string(scan.entries + 1) + " cannot be read (" +
                     (source.failure.empty() ? Reason(reader.get()) : source.failure) + ")";
      return scan;
    }
    ++scan.entries;
    const char* name = archive_entry_pathname(entry);
    // A std::string must not be built from a null pointer; an entry without a name still counts as
    // an entry.
    const std::string entryName = name != nullptr ? name : "";
    // A second entry of the same name is read but not fed, or its bytes would run on behind the
    // first one's in the scanner.
    const bool wanted = entryName == wantedEntry && !scan.found;
    std::int64_t fed = 0;
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) {
        scan.problem = "its entry \"" + entryName + "\" is damaged (" +
                       (source.failure.empty() ? Reason(reader.get()) : source.failure) + ")";
        return scan;
      }
      if (!wanted) continue;
      // A gap libarchive leaves (a sparse entry) holds zero bytes.
      static const std::vector<std::uint8_t> kZeros(64 * 1024);
      // Without the fill, the record offsets in the scanner would shift. With fed at 0 and a block
      // at offset 100000, it feeds 65536 zeros and then 34464.
      while (fed < offset) {
        const auto gap = static_cast<std::size_t>(std::min<std::int64_t>(offset - fed, static_cast<std::int64_t>(kZeros.size())));
        scanner.Feed(std::span(kZeros.data(), gap));
        fed += static_cast<std::int64_t>(gap);
      }
      scanner.Feed(std::span(static_cast<const std::uint8_t*>(block), size));
      fed += static_cast<std::int64_t>(size);
      if (progress != nullptr) progress->Files(scanner.recordsDone());
    }
    if (wanted) scan.found = true;
  }
  return scan;
}

}  // namespace

// Outer layers are proved before inner ones, since each yields the offsets and lengths the next
// relies on. A throw discards the proof lines gathered so far, and Done is reported only on
// success.
VerifiedInstaller VerifyInstaller(const std::filesystem::path& path, bool checkIdentities,
                                  VerifyProgress* progress) {
  const posix::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file.valid() || fstat(file.get(), &info) != 0) {
    throw PackError("cannot read \"" + path.string() + "\" (" + std::strerror(errno) +
                    "): check its name and that it is readable");
  }
  // A directory can be opened for reading and a pipe cannot be read at an offset, so a successful
  // open is not enough.
  if (!S_ISREG(info.st_mode)) {
    throw PackError("\"" + path.string() + "\" is not a regular file; name the built installer");
  }
  const auto reader = [&](std::int64_t at, std::span<std::uint8_t> out) {
    ReadAt(file.get(), path, at, out);
  };

  VerifiedInstaller verified;
  std::vector<std::string>& found = verified.proof;
  const RecordLayout payload = ReadPayloadLayout(reader, static_cast<std::int64_t>(info.st_size));
  if (!payload.holds()) {
    throw PackError("the payload breaks at offset " + std::to_string(payload.breakOffset) + ": " +
                    payload.breakReason + "; " + kRebuild);
  }
  found.push_back("payload at offset " + std::to_string(payload.payloadStart) + " with " +
                  std::to_string(payload.records.size()) + " records, trailer at offset " +
                  std::to_string(payload.endMarkerOffset));

  const RecordInLayout* extractor = FindRecord(payload, kExtractorFileName);
  // An empty record is as useless as a missing one; the message tells the two apart.
  if (extractor == nullptr || extractor->length == 0) {
    throw PackError(std::string("the payload holds no ") + (extractor ? "data for " : "record ") +
                    kExtractorFileName + "; " + kRebuild +
                    " and name the extractor with --extractor");
  }
  if (checkIdentities) {
    // The keys the installer deciphers with must be the ones that decode its
    // payload below, and its extractor must be this kit's.
    const std::optional<IdentityMark> program =
        FindIdentityMarkInFile(path, 0, static_cast<std::uint64_t>(payload.payloadStart));
    const ProgramKind installerKind = InstallerKindOf(program);
    std::string problem = IdentityProblem(program, installerKind, "the installer's program");
    // The extractor is looked at only after the program has passed, because the kind expected of
    // it is derived from installerKind.
    if (problem.empty()) {
      // A record's offset is that of its header and its length counts data only. With a header of
      // 124 bytes, a record at 1000 has its data at 1124.
      problem = IdentityProblem(
          FindIdentityMarkInFile(path, static_cast<std::uint64_t>(extractor->offset) + kRecordHeaderBytes,
                                 static_cast<std::uint64_t>(extractor->length)),
          ExtractorKindFor(installerKind), std::string("its record ") + kExtractorFileName);
    }
    if (!problem.empty()) throw PackError(problem);
    found.push_back("program: the installer, key fingerprint " + KeyFingerprintText() +
                    ", the keys this packer decodes with");
  }
  found.push_back(std::string(kExtractorFileName) + ": " + std::to_string(extractor->length) +
                  " bytes" + (checkIdentities ? ", this kit's extractor" : ""));

  const RecordInLayout* stepUp = FindRecord(payload, kStepUpFileName);
  if (stepUp == nullptr)
    throw PackError(std::string("the payload holds no record ") + kStepUpFileName + "; " + kRebuild);
  if (progress != nullptr) progress->Start(static_cast<std::uint64_t>(stepUp->length));
  DecodingSource source;
  source.fd = file.get();
  source.path = &path;
  source.next = stepUp->offset + static_cast<std::int64_t>(kRecordHeaderBytes);
  source.left = stepUp->length;
  source.tables = &BuiltInStepUpKeyTables();
  source.progress = progress;
  ContainerScanner scanner;
  const ZipScan zip = ScanZip(source, kContainerFileName, scanner, progress);
  // Judged before found: a scan that stopped early cannot tell whether the entry exists.
  if (!zip.problem.empty()) {
    throw PackError(
        std::string(kStepUpFileName) +
        " does not decode into a sound ZIP archive with this build's keys: " + zip.problem +
        "; build the installer and the packer with the same keys, or " + kRebuild);
  }
  if (!zip.found) {
    throw PackError(std::string("the decoded archive holds no entry ") + kContainerFileName +
                    "; " + kRebuild);
  }
  // Goes over the same enciphered range again, once ScanZip has read the archive through. Counts
  // of zero leave their clause out of the proof line.
  const SegmentCheck segments = CheckSegmentedEntries(
      file.get(), path, stepUp->offset + static_cast<std::int64_t>(kRecordHeaderBytes), stepUp->length,
      *source.tables);
  found.push_back(std::string(kStepUpFileName) + ": " + std::to_string(stepUp->length) +
                  " bytes, decodes into a ZIP archive of " + std::to_string(zip.entries) +
                  (zip.entries == 1 ? " entry" : " entries") +
                  (segments.entries == 0 ? std::string()
                                         : ", " + std::to_string(segments.segments) +
                                               (segments.segments == 1 ? " segment" : " segments") +
                                               " inflating as " + kExtractorFileName +
                                               " inflates them") +
                  (segments.readWhole == 0
                       ? std::string()
                       : ", " + std::to_string(segments.readWhole) +
                             (segments.readWhole == 1 ? " entry" : " entries") +
                             " whose segment table does not hold, read in one stream as " +
                             kExtractorFileName + " reads them"));

  // Finish takes the bytes fed so far as the whole container, so it may run only after ScanZip has
  // come through without a problem.
  const RecordLayout container = scanner.Finish();
  if (!container.holds()) {
    throw PackError(std::string(kContainerFileName) + " breaks at offset " +
                    std::to_string(container.breakOffset) + ": " + container.breakReason + "; " +
                    kRebuild);
  }
  std::vector<std::string> names;
  for (const RecordInLayout& record : container.records) names.push_back(record.name);
  // A problem's text ends with what to do, such as "rename it", so for a single one the words "in
  // the plus edition" carry that sentence on.
  if (const std::vector<std::string> problems = RecordNameSetProblems(names); !problems.empty()) {
    throw PackError(std::string(kContainerFileName) + " holds " +
                    (problems.size() == 1
                         ? "names the installer cannot keep: " + problems.front() +
                               " in the plus edition, and " + kRebuild
                         : ProblemListText(problems, "names the installer cannot keep",
                                           "rename them in the plus edition, and " +
                                               std::string(kRebuild))));
  }
  // The whole name is compared, so the marker may be in any case but does not count inside a
  // folder.
  const RecordInLayout* marker = FindRecord(container, kMarkerFileName);
  if (marker == nullptr) {
    throw PackError(std::string(kContainerFileName) + " holds no " + kMarkerFileName +
                    ", so every upgrade would fail; put " + kMarkerFileName +
                    " into the plus directory and " + kRebuild);
  }
  found.push_back(std::string(kContainerFileName) + ": " +
                  std::to_string(container.records.size()) + " records, " + kMarkerFileName +
                  " among them");
  // The scanner adds a record and its CRC in one step, so one index fits both lists.
  for (std::size_t i = 0; i < container.records.size(); ++i) {
    verified.plusFiles.push_back(PlusFile{container.records[i].name,
                                          static_cast<std::uint64_t>(container.records[i].length),
                                          scanner.crcs()[i]});
  }
  if (progress != nullptr) progress->Done();
  return verified;
}

}  // namespace qel::pack
