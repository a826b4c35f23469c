// The Authenticode signature of a Windows installer, judged by osslsigncode
// (run with fixed arguments), and the signing of a built one. Whether the
// signature holds is told apart from whether its signer is trusted here: a
// signature whose chain this machine does not trust is checked again
// against the certificates it carries itself (taken out with openssl), so
// that a vendor's own or a test certificate is judged by its signature.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qel::pack {

struct AuthenticodeCheck {
  std::string signer;            // the signer's certificate subject, as osslsigncode names it
  bool digestHolds = false;      // the file's digest is the one the signature signs
  bool signatureHolds = false;   // the signer's signature over that digest holds
  bool chainTrusted = false;     // the signer's chain leads to a certificate this machine trusts
};

// Nothing for a file that carries no certificate table. Throws PackError
// when the file is signed and osslsigncode is missing or says nothing that
// can be read.
std::optional<AuthenticodeCheck> CheckAuthenticode(const std::filesystem::path& installer);

// The line verify and show print for a signature that holds; throws
// PackError for one that no longer matches the file.
std::string AuthenticodeLine(const std::filesystem::path& installer, const AuthenticodeCheck& check);

struct SigningRequest {
  std::filesystem::path pkcs12;                     // the certificate and key
  std::optional<std::filesystem::path> passwordFile; // else QEL_SIGN_PASSWORD, else none
  std::string timestampUrl;                          // empty: no time stamp
};

// Signs the installer at `installer`, open as fd for writing: osslsigncode
// writes a signed copy into a private temporary folder, whose bytes then
// replace the file's through fd. Throws PackError saying why and what to do.
void SignWithAuthenticode(int fd, const std::filesystem::path& installer, const SigningRequest& request);

}  // namespace qel::pack
