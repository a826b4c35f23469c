/*
 * Signs an installer and checks its signature through GPGME, each call with a context of its own.
 * Signing resolves the secret key, streams the installer through GnuPG and writes the armoured
 * result beside it. Checking reads the signature file under a size bound, then verifies the
 * installer against it. There a fault of the signature comes back as an OpenPgpCheck that does not
 * hold, while a failure of GPGME or of opening the installer throws PackError. GPGME's objects are
 * held in unique_ptr, so that each way out releases them.
 */
#include "pack/signing/openpgp.h"

#include <fcntl.h>
#include <gpgme.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include "core/posix/unique_fd.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"
#include "pack/writer/output_file.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

// An armoured signature takes a few kilobytes; what is larger is not read.
constexpr std::size_t kLargestSignatureFile = 64u << 10;

// unique_ptr does not call its deleter for a null pointer, so none of these three needs to test
// for one.
struct ContextDeleter {
  void operator()(gpgme_ctx_t context) const { gpgme_release(context); }
};
struct DataDeleter {
  void operator()(gpgme_data_t data) const { gpgme_data_release(data); }
};
struct KeyDeleter {
  void operator()(gpgme_key_t key) const { gpgme_key_unref(key); }
};
using Context = std::unique_ptr<gpgme_context, ContextDeleter>;
using Data = std::unique_ptr<gpgme_data, DataDeleter>;
using Key = std::unique_ptr<_gpgme_key, KeyDeleter>;

std::string ErrorText(gpgme_error_t error) { return gpgme_strerror(error); }

Context OpenPgpContext() {
  // GPGME wants this call before any other, as it sets the library up; the version it returns is
  // of no interest here.
  gpgme_check_version(nullptr);
  gpgme_ctx_t context = nullptr;
  if (const gpgme_error_t error = gpgme_new(&context); error != 0) {
    throw PackError("GPGME cannot start (" + ErrorText(error) + "): check that gnupg is installed");
  }
  // Owned from here on, so the throw below does not leak the context.
  Context owned(context);
  if (const gpgme_error_t error = gpgme_set_protocol(context, GPGME_PROTOCOL_OpenPGP); error != 0) {
    throw PackError("GPGME has no OpenPGP engine (" + ErrorText(error) + "): install gnupg");
  }
  // Makes the signing output ASCII text, as the .asc name promises; checking is not bound to it.
  gpgme_set_armor(context, 1);
  return owned;
}

// The key's first user ID and its fingerprint, as the proof names a signer.
std::string SignerName(gpgme_key_t key, const char* fingerprint) {
  // The key may be null: CheckDetachedSignature passes null when the keyring has no such key. A
  // null key with a null fingerprint gives "a key without a user ID (no fingerprint)".
  std::string name = key && key->uids && key->uids->uid ? key->uids->uid : "a key without a user ID";
  return ShownName(name) + " (" + (fingerprint ? fingerprint : "no fingerprint") + ")";
}

// The signature file when it is a regular file (or a link to one) of at most
// kLargestSignatureFile bytes; the descriptor opened is judged again, in case
// the name changed in between.
std::optional<std::string> ReadSignatureFile(const fs::path& path, std::string& problem) {
  // There are three outcomes: nothing when no file is there, an empty text with problem set when
  // it is refused, and the text otherwise. An empty file also gives an empty text, so callers must
  // test problem and not the text.
  const std::string shown = QuotedName(path.string());
  struct stat info {};
  // lstat looks at the name itself, so a link that leads nowhere is not taken for an absent
  // signature: it passes here and the stat below reports it.
  if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
  // The return value rests on problem being empty on entry; a text left there by the caller would
  // refuse every file.
  const auto refused = [&](const struct stat& what) {
    if (!S_ISREG(what.st_mode)) {
      problem = shown + " is not a regular file, so it was not read";
    } else if (static_cast<std::uint64_t>(what.st_size) > kLargestSignatureFile) {
      problem = shown + " is " + std::to_string(what.st_size) +
                " bytes long, more than the 64 KiB a detached signature takes, so it was not read";
    }
    return !problem.empty();
  };
  if (stat(path.c_str(), &info) != 0) {
    problem = shown + " cannot be read (" + std::strerror(errno) + ")";
    return "";
  }
  // Judged before the opening too, so that a device or FIFO is not opened at all unless the name
  // changes in between.
  if (refused(info)) return "";
  const posix::UniqueFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.valid() || fstat(in.get(), &info) != 0) {
    problem = shown + " cannot be read (" + std::strerror(errno) + ")";
    return "";
  }
  if (refused(info)) return "";
  // One byte more than allowed shows growth during the reading: the buffer takes 65537 bytes, so a
  // file of exactly 65536 ends with got at 65536 and passes, while a longer one fills the buffer
  // and is refused.
  std::string text(kLargestSignatureFile + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(in.get(), text.data() + got, text.size() - got);
    // A signal that interrupts the read is no failure; the read is made again at the same place.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = shown + " cannot be read (" + std::strerror(errno) + ")";
      return "";
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kLargestSignatureFile) {
    problem = shown + " grew beyond 64 KiB while it was read, so it was not taken";
    return "";
  }
  text.resize(got);
  return text;
}

Key SecretKey(gpgme_ctx_t context, const std::string& keyId) {
  gpgme_key_t found = nullptr;
  // The last argument, 1, asks for a secret key; a public key alone does not satisfy it.
  if (const gpgme_error_t error = gpgme_get_key(context, keyId.c_str(), &found, 1); error != 0 || !found) {
    throw PackError("--gpg-sign " + QuotedName(keyId) + " names no secret key of the GnuPG home (" +
                    ErrorText(error) + "): list them with \"gpg --list-secret-keys\", or set GNUPGHOME");
  }
  return Key(found);
}

}  // namespace

fs::path DetachedSignaturePath(const fs::path& installer) {
  fs::path path = installer;
  path += ".asc";
  return path;
}

// The temporary context lives until the end of the statement, so it outlasts the key, which is
// dropped as soon as it is found.
void RequireSecretKey(const std::string& keyId) { SecretKey(OpenPgpContext().get(), keyId); }

std::string WriteDetachedSignature(const fs::path& installer, const std::string& keyId) {
  const Context context = OpenPgpContext();
  const Key key = SecretKey(context.get(), keyId);
  gpgme_signers_clear(context.get());
  if (const gpgme_error_t error = gpgme_signers_add(context.get(), key.get()); error != 0) {
    throw PackError("the key " + QuotedName(keyId) + " cannot sign (" + ErrorText(error) + "): name a signing key");
  }
  // Declared before the data objects below, so that it closes after they are released: GPGME reads
  // through this descriptor and does not own it.
  const posix::UniqueFd in(open(installer.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!in.valid()) {
    throw PackError("cannot read " + QuotedName(installer.string()) + " to sign it (" + std::strerror(errno) + ")");
  }
  gpgme_data_t input = nullptr;
  gpgme_data_t output = nullptr;
  if (gpgme_data_new_from_fd(&input, in.get()) != 0 || gpgme_data_new(&output) != 0) {
    // The owners are made only after both calls succeed, so when the second one fails the first
    // buffer must be released by hand.
    if (input) gpgme_data_release(input);
    throw PackError("GPGME cannot make its buffers: not enough memory");
  }
  const Data inputData(input);
  Data outputData(output);
  if (const gpgme_error_t error = gpgme_op_sign(context.get(), input, output, GPGME_SIG_MODE_DETACH); error != 0) {
    throw PackError("GnuPG could not sign " + QuotedName(installer.string()) + " with " + QuotedName(keyId) + " (" +
                    ErrorText(error) + "): check the key, its passphrase and gpg-agent");
  }
  std::size_t length = 0;
  // This call destroys the data object and hands its memory over, so outputData must give up
  // ownership first or the object would be released twice. The memory belongs to GPGME and goes
  // back through gpgme_free.
  char* armoured = gpgme_data_release_and_get_mem(outputData.release(), &length);
  const std::string text(armoured ? armoured : "", length);
  gpgme_free(armoured);
  WriteFileAtomically(DetachedSignaturePath(installer),
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // The first subkey in GPGME's list is the primary key, so its fingerprint is the one that names
  // the key as a whole.
  return SignerName(key.get(), key->subkeys ? key->subkeys->fpr : nullptr);
}

std::optional<OpenPgpCheck> CheckDetachedSignature(const fs::path& installer) {
  const fs::path path = DetachedSignaturePath(installer);
  std::string problem;
  const std::optional<std::string> signature = ReadSignatureFile(path, problem);
  if (!signature) return std::nullopt;
  const std::string rewrite = "remove it, or sign the installer again (build --gpg-sign KEY)";
  // A refused file is reported as a signature that does not hold, not as a missing one, so it
  // cannot pass for an unsigned installer.
  if (!problem.empty()) return OpenPgpCheck{false, problem + "; " + rewrite};
  const Context context = OpenPgpContext();
  const posix::UniqueFd in(open(installer.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.valid()) {
    throw PackError("cannot read " + QuotedName(installer.string()) + " (" + std::strerror(errno) + ")");
  }
  gpgme_data_t signatureData = nullptr;
  gpgme_data_t signedData = nullptr;
  // The final 0 tells GPGME not to copy the bytes, so signature must stay alive and unchanged
  // until the verification is over.
  if (gpgme_data_new_from_mem(&signatureData, signature->data(), signature->size(), 0) != 0 ||
      gpgme_data_new_from_fd(&signedData, in.get()) != 0) {
    if (signatureData) gpgme_data_release(signatureData);
    throw PackError("GPGME cannot make its buffers: not enough memory");
  }
  const Data ownedSignature(signatureData);
  const Data ownedSigned(signedData);
  const std::string shown = QuotedName(path.string());
  if (const gpgme_error_t error = gpgme_op_verify(context.get(), signatureData, signedData, nullptr); error != 0) {
    return OpenPgpCheck{false, shown + " is no OpenPGP signature GnuPG can read (" + ErrorText(error) + "); " + rewrite};
  }
  const gpgme_verify_result_t result = gpgme_op_verify_result(context.get());
  if (!result || !result->signatures) return OpenPgpCheck{false, shown + " holds no signature; " + rewrite};
  // The verdict rests on the first signature in the list; further ones are not looked at.
  const gpgme_signature_t first = result->signatures;
  gpgme_key_t found = nullptr;
  // The error is passed over on purpose: found stays null when the key is not there, and
  // SignerName copes with that.
  gpgme_get_key(context.get(), first->fpr, &found, 0);
  const Key key(found);
  const std::string signer = SignerName(key.get(), first->fpr);
  // A status also carries the part of GnuPG that raised it, so only its code can be compared with
  // the constants.
  switch (gpgme_err_code(first->status)) {
    case GPG_ERR_NO_ERROR:
      break;
    case GPG_ERR_NO_PUBKEY:
      return OpenPgpCheck{false, shown + " is signed by the key " + (first->fpr ? first->fpr : "?") +
                                     ", which the GnuPG home does not hold: import the vendor's public key "
                                     "(gpg --import) and verify again"};
    case GPG_ERR_BAD_SIGNATURE:
      return OpenPgpCheck{false, "the OpenPGP signature " + shown + " by " + signer + " does not match " +
                                     QuotedName(installer.string()) +
                                     ": the installer changed after it was signed; get a fresh copy, or build and "
                                     "sign it again"};
    // Signatures that are expired or made by an expired or revoked key end up here too, and do not
    // hold.
    default:
      return OpenPgpCheck{false, "the OpenPGP signature " + shown + " by " + signer + " cannot be checked (" +
                                     ErrorText(first->status) + "); " + rewrite};
  }
  // GPGME sets this bit only when the key is trusted as well. Its absence changes the wording, not
  // the verdict.
  const bool valid = (first->summary & GPGME_SIGSUM_VALID) != 0;
  return OpenPgpCheck{true, "OpenPGP: " + ShownName(path.filename().string()) + " is a good signature by " + signer +
                                (valid ? ", a key this GnuPG home trusts"
                                       : ", a key this GnuPG home does not vouch for (check its fingerprint)")};
}

}  // namespace qel::pack
