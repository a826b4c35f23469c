// What "verify --json" prints of an installer that proved sound.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack/commands/json_output.h"
#include "pack/kit_files.h"
#include "pack/proof/installer_proof.h"

namespace qel::pack {

struct VerifiedFacts {
  std::string installer;
  KitTarget target = KitTarget::kLinux;
  std::string program;                // the program its own was compared with
  std::string extractor;              // the extractor its record was compared with
  const std::vector<PlusFile>& plusFiles;
  bool checksumFile = false;          // FILE.sha256 was there, and holds
  bool openPgpSignature = false;      // FILE.asc was there, and holds
  std::optional<std::string> authenticodeSigner = std::nullopt;  // a Windows installer's signer, when signed
  const std::vector<std::string>& proof;
};

JsonObject VerifiedJson(const VerifiedFacts& facts);

}  // namespace qel::pack
