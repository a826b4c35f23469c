/*
 * Proves a finished installer from its bytes alone, going inward: the payload's records, the
 * extractor, the step-up record deciphered into a ZIP archive, and the container of plus files
 * inside that. Each stage reads only what the one before found sound, so their order matters. The
 * first failure throws PackError with a remedy; otherwise the result carries a line of proof for
 * the stages passed and the list of plus files.
 */
#include "verify.h"

#include <algorithm>

#include <zlib.h>

#include "pack/lib/dos_name_rules.h"
#include "pack/lib/identity_check.h"
#include "pack/lib/payload_layout.h"
#include "pack/lib/record_writer.h"
#include "pack/lib/step_up_encoder.h"
#include "zip_file.h"

namespace qel::pack {
namespace {

// Worded to follow "; ", "or" or "and" in the middle of a message.
constexpr const char* kRebuild = "build the installer again with this packer";

// The installer finds its files by DOS names, where case does not matter.
bool SameDosName(const std::string& a, const std::string& b) {
  // Given both ends, std::equal also compares the lengths, so a name never matches a longer one
  // that begins with it. Only A to Z are folded, whatever the locale.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// Returns the first match, or null. The pointer leads into layout and is good only while that
// lives.
const RecordInLayout* FindRecord(const RecordLayout& layout, const std::string& name) {
  for (const RecordInLayout& record : layout.records) {
    if (SameDosName(record.name, name)) return &record;
  }
  return nullptr;
}

std::span<const std::uint8_t> DataOf(std::span<const std::uint8_t> bytes,
                                     const RecordInLayout& record) {
  // A record's offset is that of its header, and the data follows it. subspan checks no bounds, so
  // the layout must have been found to hold, and bytes must be the very buffer it was read from.
  return bytes.subspan(static_cast<std::size_t>(record.offset) + kRecordHeaderBytes,
                       static_cast<std::size_t>(record.length));
}

}  // namespace

VerifiedInstaller VerifyInstaller(std::span<const std::uint8_t> installer, bool checkIdentities) {
  VerifiedInstaller verified;
  std::vector<std::string>& found = verified.proof;
  const RecordLayout payload = ReadPayloadLayout(installer);
  // This must come before any DataOf on the installer, which relies on the offsets and lengths
  // read here.
  if (!payload.holds()) {
    throw PackError("the payload breaks at offset " + std::to_string(payload.breakOffset) + ": " +
                    payload.breakReason + "; " + kRebuild);
  }
  found.push_back("payload at offset " + std::to_string(payload.payloadStart) + " with " +
                  std::to_string(payload.records.size()) + " records, trailer at offset " +
                  std::to_string(payload.endMarkerOffset));

  const RecordInLayout* extractor = FindRecord(payload, kExtractorRecord);
  // A missing record and an empty one are both refused; the message tells which it was.
  if (extractor == nullptr || extractor->length == 0) {
    throw PackError(std::string("the payload holds no ") + (extractor ? "data for " : "record ") +
                    kExtractorRecord + "; " + kRebuild +
                    " and name the extractor with --extractor");
  }
  if (checkIdentities) {
    // The keys the installer deciphers with must be the ones that decode its
    // payload below, and its extractor must be this kit's.
    const auto program = installer.first(static_cast<std::size_t>(payload.payloadStart));
    std::string problem =
        IdentityProblem(FindIdentityMark(program), ProgramKind::kInstaller, "the installer's program");
    // The extractor's mark is looked at only when the program's is in order, so the program's
    // problem is reported first.
    if (problem.empty()) {
      problem = IdentityProblem(FindIdentityMark(DataOf(installer, *extractor)),
                                ProgramKind::kExtractor, std::string("its record ") + kExtractorRecord);
    }
    if (!problem.empty()) throw PackError(problem);
    found.push_back("program: the installer, key fingerprint " + KeyFingerprintText() +
                    ", the keys this packer decodes with");
  }
  // The closing words are added only when the identity was really checked.
  found.push_back(std::string(kExtractorRecord) + ": " + std::to_string(extractor->length) +
                  " bytes" + (checkIdentities ? ", this kit's extractor" : ""));

  const RecordInLayout* stepUp = FindRecord(payload, kStepUpRecord);
  if (stepUp == nullptr)
    throw PackError(std::string("the payload holds no record ") + kStepUpRecord + "; " + kRebuild);
  const std::span<const std::uint8_t> enciphered = DataOf(installer, *stepUp);
  // Deciphering works in place and the installer's bytes are read-only, hence the copy.
  std::vector<std::uint8_t> archive(enciphered.begin(), enciphered.end());
  DecipherStepUp(archive);

  const ZipContents zip = ReadZipFromMemory(archive, kStepUpArchiveEntry);
  // Tested before zip.found, so that an archive that cannot be read is reported as such and not as
  // one lacking its entry.
  if (!zip.problem.empty()) {
    throw PackError(
        std::string(kStepUpRecord) +
        " does not decode into a sound ZIP archive with this build's keys: " + zip.problem +
        "; build the installer and the packer with the same keys, or " + kRebuild);
  }
  if (!zip.found) {
    throw PackError(std::string("the decoded archive holds no entry ") + kStepUpArchiveEntry +
                    "; " + kRebuild);
  }
  found.push_back(std::string(kStepUpRecord) + ": " + std::to_string(stepUp->length) +
                  " bytes, decodes into a ZIP archive of " + std::to_string(zip.entryNames.size()) +
                  (zip.entryNames.size() == 1 ? " entry" : " entries"));

  // From here offsets count from the start of the unpacked entry, not of the installer; DataOf
  // must be given zip.data for these records.
  const RecordLayout container = ReadContainerLayout(zip.data);
  if (!container.holds()) {
    throw PackError(std::string(kStepUpArchiveEntry) + " breaks at offset " +
                    std::to_string(container.breakOffset) + ": " + container.breakReason + "; " +
                    kRebuild);
  }
  std::vector<std::string> names;
  for (const RecordInLayout& record : container.records) names.push_back(record.name);
  // The names are judged as a set, so all are collected before the check.
  if (const std::string problem = RecordNameSetProblem(names); !problem.empty()) {
    throw PackError(std::string(kStepUpArchiveEntry) + " holds names the installer cannot keep: " +
                    problem + " in the plus edition, and " + kRebuild);
  }
  const RecordInLayout* marker = FindRecord(container, kMarkerRecord);
  if (marker == nullptr) {
    throw PackError(std::string(kStepUpArchiveEntry) + " holds no " + kMarkerRecord +
                    ", so every upgrade would fail; put " + kMarkerRecord +
                    " into the plus directory and " + kRebuild);
  }
  found.push_back(std::string(kStepUpArchiveEntry) + ": " +
                  std::to_string(container.records.size()) + " records, " + kMarkerRecord +
                  " among them");
  // The files keep the container's order, and the marker is listed among them. An empty file has
  // length 0 and CRC-32 0. crc32_z takes the length as a size_t, where crc32 takes a uInt that
  // could cut it short.
  for (const RecordInLayout& record : container.records) {
    const std::span<const std::uint8_t> data = DataOf(zip.data, record);
    verified.plusFiles.push_back(PlusFile{
        record.name, static_cast<std::uint64_t>(record.length),
        static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data.data(), data.size()))});
  }
  return verified;
}

}  // namespace qel::pack
