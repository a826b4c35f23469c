// The detached OpenPGP signature of an installer, FILE.asc beside FILE:
// written and checked through GPGME, with the keys of the user's GnuPG home
// (GNUPGHOME), never by reading gpg's output.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qel::pack {

// FILE.asc for FILE.
std::filesystem::path DetachedSignaturePath(const std::filesystem::path& installer);

// Writes the armoured detached signature of `installer` by the secret key
// keyId (a fingerprint, key ID or user ID) to FILE.asc, replacing one there;
// the key's passphrase, if any, is asked by gpg-agent. Returns the signer as
// the key's first user ID and fingerprint. Throws PackError saying why and
// what to do.
std::string WriteDetachedSignature(const std::filesystem::path& installer, const std::string& keyId);

// Throws PackError, as WriteDetachedSignature would, unless keyId names a
// secret key of the GnuPG home: checked before an installer is built.
void RequireSecretKey(const std::string& keyId);

struct OpenPgpCheck {
  bool holds = false;
  std::string line;  // the proof's line, or what is wrong and what to do
};

// Nothing when no FILE.asc lies beside the installer. It is read only when it
// is a regular file (or a link to one) of at most 64 KiB; the installer is
// streamed. A good signature by a key of the keyring holds, whatever the
// key's trust, which the line names.
std::optional<OpenPgpCheck> CheckDetachedSignature(const std::filesystem::path& installer);

}  // namespace qel::pack
