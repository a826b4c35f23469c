/*
 * Runs the proofs of a built installer in turn and turns their results into lines of text and a
 * list of files. The payload proof comes first because it yields the offsets the later ones read
 * at: the identity proof needs the payload start and the extractor record, the step-up proof the
 * step-up record. A proof that fails throws, so the text is put together only after every
 * requested proof has passed.
 */
#include "pack/proof/installer_proof.h"

#include <string>

#include "pack/proof/identity_check.h"
#include "pack/proof/identity_proof.h"
#include "pack/proof/installer_file.h"
#include "pack/proof/payload_proof.h"
#include "pack/proof/step_up_proof.h"

namespace qel::pack {
namespace {

std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

std::string PayloadLine(const PayloadProof& payload) {
  return "payload at offset " + std::to_string(payload.layout.payloadStart) + " with " +
         std::to_string(payload.layout.recordCount) + " records, trailer at offset " +
         std::to_string(payload.layout.endMarkerOffset);
}

// Takes no result because it prints the packer's own fingerprint. That is the installer's too only
// once ProveIdentities has returned, so the line must not be added without that proof.
std::string ProgramLine() {
  return "program: the installer, key fingerprint " + KeyFingerprintText() + ", the keys this packer decodes with";
}

std::string ExtractorLine(const PayloadProof& payload, bool identityProved) {
  return std::string(kExtractorFileName) + ": " + std::to_string(payload.extractor.length) + " bytes" +
         (identityProved ? ", this kit's extractor" : "");
}

std::string StepUpLine(const StepUpProof& stepUp) {
  const SegmentCheck& segments = stepUp.segments;
  return std::string(kStepUpFileName) + ": " + std::to_string(stepUp.record.length) +
         " bytes, decodes into a ZIP archive of " + Counted(stepUp.zipEntries, " entry", " entries") +
         (segments.entries == 0 ? std::string()
                                : ", " + Counted(segments.segments, " segment", " segments") +
                                      " inflating as " + kExtractorFileName + " inflates them") +
         (segments.readWhole == 0 ? std::string()
                                  : ", " + Counted(segments.readWhole, " entry", " entries") +
                                        " whose segment table does not hold, read in one stream as " +
                                        kExtractorFileName + " reads them");
}

std::string ContainerLine(const StepUpProof& stepUp) {
  return std::string(kContainerFileName) + ": " + std::to_string(stepUp.container.records.size()) + " records, " +
         kMarkerFileName + " among them";
}

// crcs runs parallel to container.records: entry i of one belongs to entry i of the other, so both
// must keep the container's order.
std::vector<PlusFile> PlusFilesOf(const StepUpProof& stepUp) {
  std::vector<PlusFile> files;
  for (std::size_t i = 0; i < stepUp.container.records.size(); ++i) {
    const RecordInLayout& record = stepUp.container.records[i];
    files.push_back(PlusFile{record.name, static_cast<std::uint64_t>(record.length), stepUp.crcs[i]});
  }
  return files;
}

}  // namespace

VerifiedInstaller VerifyInstaller(const std::filesystem::path& path, bool checkIdentities,
                                  VerifyProgress* progress) {
  const InstallerFile installer(path);
  const PayloadProof payload = ProvePayload(installer);
  // The returned kind is not needed here; the call matters for what it throws.
  if (checkIdentities) ProveIdentities(installer, payload);
  const StepUpProof stepUp = ProveStepUp(installer, payload.stepUp, progress);

  VerifiedInstaller verified;
  verified.proof.push_back(PayloadLine(payload));
  if (checkIdentities) verified.proof.push_back(ProgramLine());
  verified.proof.push_back(ExtractorLine(payload, checkIdentities));
  verified.proof.push_back(StepUpLine(stepUp));
  verified.proof.push_back(ContainerLine(stepUp));
  verified.plusFiles = PlusFilesOf(stepUp);
  verified.extractor = payload.extractor;
  // Reached only when everything held: a proof that throws leaves progress without its Done call.
  if (progress != nullptr) progress->Done();
  return verified;
}

}  // namespace qel::pack
