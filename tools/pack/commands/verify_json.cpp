/*
 * Turns the facts of a finished proof into one JSON object, adding the plus files' total size and
 * the installer's SHA-256.
 */
#include "pack/commands/verify_json.h"

#include <cstdint>

#include "pack/proof/checksum_file.h"

namespace qel::pack {

JsonObject VerifiedJson(const VerifiedFacts& facts) {
  std::uint64_t bytes = 0;
  // Files of 3 and 5 bytes give plus_files 2 and plus_bytes 8.
  for (const PlusFile& file : facts.plusFiles) bytes += file.length;
  JsonObject object;
  // "sound" is a constant, so call this only after every check has held.
  object.Text("file", facts.installer)
      .Flag("sound", true)
      .Text("system", KitTargetWord(facts.target))
      .Text("program", facts.program)
      .Text("extractor", facts.extractor)
      .Number("plus_files", facts.plusFiles.size())
      .Number("plus_bytes", bytes)
      .Text("sha256", Sha256OfFile(facts.installer))
      .Flag("sha256_file", facts.checksumFile)
      .Flag("openpgp_signature", facts.openPgpSignature)
      .OptionalText("authenticode_signer", facts.authenticodeSigner)
      .Json("proof", JsonStrings(facts.proof));
  return object;
}

}  // namespace qel::pack
