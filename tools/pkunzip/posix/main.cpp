// pkunzip.exe for Linux: the ZIP extractor of an installer's payload. The
// run is the one of both hosts (pkunzip/program.h); this host writes through
// directory descriptors and unpacks the data with libarchive and libdeflate.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/identity_mark.h"
#include "pkunzip/posix/posix_host.h"

namespace {

// Read by the packer from this file's bytes, so that only this extractor
// goes into an installer's payload. It deciphers nothing: no key fingerprint.
// Nothing refers to it: `used` keeps the compiler from dropping it, `retain`
// the linker's removal of unused sections.
[[gnu::used, gnu::retain]] constexpr qel::IdentityMarkBytes kExtractorIdentity =
    qel::MakeIdentityMark({qel::kIdentityFormatVersion, qel::ProgramKind::kExtractor, 0});

}  // namespace

int main(int argc, char** argv) {
  // Over a file-size limit (ulimit -f) a write must fail like a full disk, so
  // that the entry's temporary file is removed and the entry named; the
  // default action of SIGXFSZ would end the program and leave it behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // Names marked as UTF-8 in an archive are taken as they are only under a
  // UTF-8 character type; under the plain C locale they would be mangled.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::unique_ptr<qel::pkunzip::ExtractorHost> host = qel::pkunzip::NewPosixHost();
  return qel::pkunzip::RunExtractor(arguments, *host, stdout, stderr);
}
