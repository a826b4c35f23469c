#include "pack/proof/step_up_proof.h"

#include <algorithm>
#include <memory>
#include <string>

#include <archive.h>
#include <archive_entry.h>

#include "core/format.h"
#include "core/kit_names.h"
#include "pack/pack_error.h"
#include "pack/problem_list.h"
#include "pack/proof/container_scanner.h"
#include "pack/proof/payload_proof.h"
#include "pack/shown_name.h"
#include "pack/writer/dos_name_rules.h"

namespace qel::pack {
namespace {

// Whole decode blocks, so that every piece starts a block.
constexpr std::size_t kDecodePieceBytes = kDecodeBlockBytes * 1536;

// The step-up record, deciphered piece by piece as libarchive asks for it.
struct DecodingSource {
  const InstallerFile* installer = nullptr;
  std::int64_t next = 0;  // file offset of the next enciphered byte
  std::int64_t left = 0;
  const StepUpKeyTables* tables = nullptr;
  VerifyProgress* progress = nullptr;
  std::vector<std::uint8_t> piece = std::vector<std::uint8_t>(kDecodePieceBytes);
  std::string failure;
};

la_ssize_t ReadDecoded(archive*, void* opaque, const void** buffer) {
  auto& source = *static_cast<DecodingSource*>(opaque);
  const auto size = static_cast<std::size_t>(
      std::min<std::int64_t>(source.left, static_cast<std::int64_t>(source.piece.size())));
  if (size == 0) return 0;
  try {
    source.installer->ReadAt(source.next, std::span(source.piece.data(), size));
  } catch (const PackError& error) {
    source.failure = error.what();
    return -1;
  }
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
  for (char& c : reason) c = (c == '\n' || c == '\r') ? ' ' : c;
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? "unknown error" : reason;
}

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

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
  archive_read_support_format_zip(reader.get());
  if (archive_read_open(reader.get(), &source, nullptr, ReadDecoded, nullptr) != ARCHIVE_OK) {
    scan.problem = "it is not a ZIP archive (" +
                   (source.failure.empty() ? Reason(reader.get()) : source.failure) + ")";
    return scan;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      scan.problem = "its entry " + std::to_string(scan.entries + 1) + " cannot be read (" +
                     (source.failure.empty() ? Reason(reader.get()) : source.failure) + ")";
      return scan;
    }
    ++scan.entries;
    const char* name = archive_entry_pathname(entry);
    const std::string entryName = name != nullptr ? name : "";
    const bool wanted = entryName == wantedEntry && !scan.found;
    std::int64_t fed = 0;
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) {
        scan.problem = "its entry " + QuotedName(entryName) + " is damaged (" +
                       (source.failure.empty() ? Reason(reader.get()) : source.failure) + ")";
        return scan;
      }
      if (!wanted) continue;
      // A gap libarchive leaves (a sparse entry) holds zero bytes.
      static const std::vector<std::uint8_t> kZeros(64 * 1024);
      while (fed < offset) {
        const auto gap = static_cast<std::size_t>(
            std::min<std::int64_t>(offset - fed, static_cast<std::int64_t>(kZeros.size())));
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

std::string NamesRefusal(const std::vector<std::string>& problems) {
  return std::string(kContainerFileName) + " holds " +
         (problems.size() == 1
              ? "names the installer cannot keep: " + problems.front() + " in the plus edition, and " +
                    kRebuild
              : ProblemListText(problems, "names the installer cannot keep",
                                "rename them in the plus edition, and " + std::string(kRebuild)));
}

// The container's records as the installer will write them.
void ProveContainer(const RecordLayout& container) {
  if (!container.holds()) {
    throw PackError(std::string(kContainerFileName) + " breaks at offset " +
                    std::to_string(container.breakOffset) + ": " + container.breakReason + "; " + kRebuild);
  }
  std::vector<std::string> names;
  for (const RecordInLayout& record : container.records) names.push_back(record.name);
  if (const std::vector<std::string> problems = RecordNameSetProblems(names); !problems.empty()) {
    throw PackError(NamesRefusal(problems));
  }
  if (FindRecord(container, kMarkerFileName) == nullptr) {
    throw PackError(std::string(kContainerFileName) + " holds no " + kMarkerFileName +
                    ", so every upgrade would fail; put " + kMarkerFileName + " into the plus directory and " +
                    kRebuild);
  }
}

}  // namespace

StepUpProof ProveStepUp(const InstallerFile& installer, const std::optional<RecordInLayout>& stepUp,
                        VerifyProgress* progress) {
  if (!stepUp) {
    throw PackError(std::string("the payload holds no record ") + kStepUpFileName + "; " + kRebuild);
  }
  StepUpProof proof;
  proof.record = *stepUp;
  const std::int64_t dataStart = stepUp->offset + static_cast<std::int64_t>(kRecordHeaderBytes);
  if (progress != nullptr) progress->Start(static_cast<std::uint64_t>(stepUp->length));
  DecodingSource source;
  source.installer = &installer;
  source.next = dataStart;
  source.left = stepUp->length;
  source.tables = &BuiltInStepUpKeyTables();
  source.progress = progress;
  ContainerScanner scanner;
  const ZipScan zip = ScanZip(source, kContainerFileName, scanner, progress);
  if (!zip.problem.empty()) {
    throw PackError(std::string(kStepUpFileName) +
                    " does not decode into a sound ZIP archive with this build's keys: " + zip.problem +
                    "; build the installer and the packer with the same keys, or " + kRebuild);
  }
  if (!zip.found) {
    throw PackError(std::string("the decoded archive holds no entry ") + kContainerFileName + "; " + kRebuild);
  }
  proof.zipEntries = zip.entries;
  proof.segments =
      CheckSegmentedEntries(installer.fd(), installer.path(), dataStart, stepUp->length, *source.tables);
  proof.container = scanner.Finish();
  ProveContainer(proof.container);
  proof.crcs = scanner.crcs();
  return proof;
}

}  // namespace qel::pack
