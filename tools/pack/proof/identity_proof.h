// The second proof of an installer: its program is this kit's installer and
// deciphers with the keys this packer enciphers with, and its record
// pkunzip.exe is this kit's extractor for the same system.
#pragma once

#include "core/identity_mark.h"
#include "pack/proof/installer_file.h"
#include "pack/proof/payload_proof.h"

namespace qel::pack {

struct IdentityProof {
  ProgramKind installerKind = ProgramKind::kInstaller;  // Linux or Windows
};

// Throws PackError naming the program or the extractor that is not the kit's.
IdentityProof ProveIdentities(const InstallerFile& installer, const PayloadProof& payload);

}  // namespace qel::pack
