// pkunzip.exe for Windows: the ZIP extractor of a Windows installer's
// payload. The run is the one of both hosts (pkunzip/program.h); this host
// writes through the Windows API and unpacks stored and deflated entries
// with zlib, the packer's segmented ones on several threads.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/identity_mark.h"
#include "pkunzip/win32/windows_host.h"
#include "pkunzip/win32/windows_io.h"

namespace {

// Read by the packer from this file's bytes, so that only this extractor
// goes into a Windows installer's payload.
[[gnu::used]] constexpr qel::IdentityMarkBytes kExtractorIdentity =
    qel::MakeIdentityMark({qel::kIdentityFormatVersion, qel::ProgramKind::kWindowsExtractor, 0});

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(qel::pkunzip::Utf8(words[i]));
  LocalFree(words);
  const std::unique_ptr<qel::pkunzip::ExtractorHost> host = qel::pkunzip::NewWindowsHost();
  return qel::pkunzip::RunExtractor(arguments, *host, stdout, stderr);
}
