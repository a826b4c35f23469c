// The build of an installer from a plus edition, as "upgr62-pack build" runs
// it: the plus files into the record container qel62pls.cab, that zipped into
// qel62pls.zip and enciphered into qel62pls.cod, and the records pkunzip.exe
// and qel62pls.cod appended to a copy of the installer program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/release_block.h"
#include "pack/kit_files.h"
#include "pack/signing/authenticode.h"
#include "pack/signing/openpgp.h"

namespace qel::pack {

struct BuildRequest {
  std::filesystem::path plus;       // the plus edition's directory; it must hold qel.mgm
  std::filesystem::path output;     // the installer to write
  std::filesystem::path program;    // the installer program; empty for the kit's own
  std::filesystem::path extractor;  // pkunzip.exe; empty for the kit's own
  bool showProgress = false;        // progress lines on standard error
  bool strict = false;              // a plus file that loses its execute bits is refused
  bool quiet = false;               // notes left out; warnings and errors stay
  // What the installer shows and writes; nothing for the kit's build settings.
  std::optional<ReleaseSettings> release;
  bool allowPlaceholder = false;    // the build's placeholder address is accepted
  // The system the installer runs on; nothing for that of the program
  // given, else Linux. The kit's own programs are that system's.
  std::optional<KitTarget> target = std::nullopt;
  // Files and folders of the plus tree left out of the installer (litter.h).
  std::vector<std::string> excludePatterns = {};
  // The warnings about the plus tree; off where one run has given them.
  bool treeWarnings = true;
  // Signs the proved Windows installer with Authenticode before it takes
  // OUT's place (and before OUT.sha256 is written).
  std::optional<SigningRequest> authenticode = std::nullopt;
  // The OpenPGP key that signs OUT into OUT.asc once it is in place; empty: none.
  std::string gpgKey = {};
};

struct BuiltInstaller {
  std::uint32_t payloadStart = 0;  // the offset of the first record
  std::size_t plusFiles = 0;       // the records of the container
  std::vector<std::string> leftOut;  // what the exclude patterns left out, one line each
  std::vector<std::string> proof;  // what the proof of the output found, one line each
  std::string sha256;              // of the output, as OUT.sha256 holds it
  ReleaseChecksum checksum{};      // the checksum in its release block
};

// Refuses, before it writes anything, an output it must not replace, a
// program or extractor that is not this kit's, and a plus edition the
// installer could not keep. The output is proved as "upgr62-pack verify"
// proves it before it is put in place whole; a failure leaves no output
// behind and an earlier one untouched. Throws PackError.
BuiltInstaller BuildInstaller(const BuildRequest& request);

}  // namespace qel::pack
