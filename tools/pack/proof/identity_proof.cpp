#include "pack/proof/identity_proof.h"

#include <optional>
#include <string>

#include "core/format.h"
#include "core/kit_names.h"
#include "pack/pack_error.h"
#include "pack/proof/identity_check.h"

namespace qel::pack {

IdentityProof ProveIdentities(const InstallerFile& installer, const PayloadProof& payload) {
  // The keys the installer deciphers with must be the ones that decode its
  // payload, and its extractor must be this kit's.
  const std::optional<IdentityMark> program =
      FindIdentityMarkInFile(installer.path(), 0, static_cast<std::uint64_t>(payload.layout.payloadStart));
  IdentityProof proof;
  proof.installerKind = InstallerKindOf(program);
  std::string problem = IdentityProblem(program, proof.installerKind, "the installer's program");
  if (problem.empty()) {
    problem = IdentityProblem(
        FindIdentityMarkInFile(installer.path(),
                               static_cast<std::uint64_t>(payload.extractor.offset) + kRecordHeaderBytes,
                               static_cast<std::uint64_t>(payload.extractor.length)),
        ExtractorKindFor(proof.installerKind), std::string("its record ") + kExtractorFileName);
  }
  if (!problem.empty()) throw PackError(problem);
  return proof;
}

}  // namespace qel::pack
