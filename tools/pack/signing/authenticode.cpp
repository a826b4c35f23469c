/*
 * Checks and makes Authenticode signatures by running osslsigncode and reading what it says.
 * CheckAuthenticode first looks for a signature in the file itself, so that an unsigned file needs
 * no tool, then fills an AuthenticodeCheck from a verify run; AuthenticodeLine turns that into a
 * line to print or a PackError. SignWithAuthenticode lets the tool write a signed copy and puts
 * its bytes back through the caller's descriptor. Passwords, certificates and copies lie in a
 * PrivateFolder, which must outlive the tools that are given its paths.
 */
#include "pack/signing/authenticode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/installer_extent.h"
#include "core/posix/unique_fd.h"
#include "core/posix/write_all.h"
#include "pack/pack_error.h"
#include "pack/shown_name.h"
#include "pack/signing/run_tool.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallHint = "install osslsigncode (the Debian package osslsigncode)";

// The text in why opens the error's sentence, so callers pass a clause without a full stop:
// "--sign-pkcs12 signs with osslsigncode" goes on with ", and osslsigncode is not on PATH".
fs::path RequireOsslsigncode(const std::string& why) {
  const fs::path tool = FindTool("osslsigncode");
  if (tool.empty()) throw PackError(why + ", and osslsigncode is not on PATH: " + kInstallHint);
  return tool;
}

// The text behind "label" up to the line's end, trimmed; empty when absent.
std::string ValueAfter(const std::string& said, const std::string& label) {
  // The first occurrence counts. In "Subject: /CN=Test\r\n" with the label "Subject:", from starts
  // behind the colon, to stops at the newline, and the trimming leaves "/CN=Test".
  const std::size_t at = said.find(label);
  if (at == std::string::npos) return "";
  std::size_t from = at + label.size();
  std::size_t to = said.find('\n', from);
  if (to == std::string::npos) to = said.size();
  while (from < to && (said[from] == ' ' || said[from] == '\t')) ++from;
  while (to > from && (said[to - 1] == ' ' || said[to - 1] == '\t' || said[to - 1] == '\r')) --to;
  return said.substr(from, to - from);
}

// A temporary folder of this process's own, removed with what it holds.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so pattern holds the
    // folder's real name afterwards, and it opens the folder to this user alone.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/upgr62-sign-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw PackError(std::string("cannot make a temporary folder for signing (") + std::strerror(errno) +
                      "): check TMPDIR");
    }
    path_ = pattern;
  }
  ~PrivateFolder() {
    // A destructor must not throw, so a failed removal is passed over and leaves the folder
    // behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Two owners of one path would each remove it, the first while the other still uses it.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened gives an empty string, which SignWithAuthenticode takes as a
// failure.
std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether osslsigncode verifies the signature once the certificates it
// carries are the ones trusted: its signature then holds, whoever signed.
bool HoldsByItsOwnCertificates(const fs::path& tool, const fs::path& installer) {
  const fs::path openssl = FindTool("openssl");
  if (openssl.empty()) {
    throw PackError("the signer of " + QuotedName(installer.string()) +
                    " is not trusted here, and openssl, which takes its certificates out to check the "
                    "signature itself, is not on PATH: install openssl");
  }
  const PrivateFolder folder;
  const fs::path signature = folder.path() / "signature.pem";
  const fs::path certificates = folder.path() / "certificates.pem";
  const auto ran = [](const ToolRun& run) { return run.started && run.status == 0; };
  // Each step reads what the one before wrote, and && stops at the first that fails: the signature
  // is taken out as PEM, its certificates are listed from it, and the installer is verified with
  // those as the trusted ones. A tool that does not start gives false here, as a failed check
  // does.
  return ran(RunTool({tool.string(), "extract-signature", "-pem", "-in", installer.string(), "-out", signature.string()})) &&
         ran(RunTool({openssl.string(), "pkcs7", "-print_certs", "-in", signature.string(), "-out",
                      certificates.string()})) &&
         ran(RunTool({tool.string(), "verify", "-CAfile", certificates.string(), "-in", installer.string()}));
}

}  // namespace

std::optional<AuthenticodeCheck> CheckAuthenticode(const fs::path& installer) {
  {
    // O_NONBLOCK keeps the opening of a FIFO from waiting for a writer; the S_ISREG test below
    // then turns it away.
    const posix::UniqueFd fd(open(installer.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (!FindInstallerExtent(fd.get(), static_cast<std::uint64_t>(info.st_size)).signature) return std::nullopt;
  }
  const fs::path tool = RequireOsslsigncode(QuotedName(installer.string()) + " carries an Authenticode signature");
  const ToolRun run = RunTool({tool.string(), "verify", "-in", installer.string()});
  if (!run.started) throw PackError("osslsigncode could not be started: " + std::string(kInstallHint));
  AuthenticodeCheck check;
  check.signer = ValueAfter(run.said, "Subject:");
  const std::string current = ValueAfter(run.said, "Current message digest");
  const std::string calculated = ValueAfter(run.said, "Calculated message digest");
  // A non-zero status alone is no error here, since an untrusted chain gives one too. Only output
  // without both digests means that the signature could not be read.
  if (current.empty() || calculated.empty()) {
    std::string first = run.said.substr(0, run.said.find('\n'));
    throw PackError("osslsigncode cannot read the Authenticode signature of " + QuotedName(installer.string()) +
                    " (" + ShownName(first) + "): get a fresh copy, or sign it again");
  }
  check.digestHolds = current == calculated;
  check.chainTrusted = run.status == 0;
  // A trusted chain settles the matter without openssl. Otherwise the second check runs only when
  // the digests agree: status 1 with equal digests leads to it, status 1 with different ones gives
  // false at once.
  check.signatureHolds = check.chainTrusted || (check.digestHolds && HoldsByItsOwnCertificates(tool, installer));
  return check;
}

std::string AuthenticodeLine(const fs::path& installer, const AuthenticodeCheck& check) {
  const std::string signer = check.signer.empty() ? std::string("an unnamed signer") : ShownName(check.signer);
  // The digest is judged first: a changed file mostly has signatureHolds false as well, and would
  // otherwise be reported as a change to its certificate table.
  if (!check.digestHolds) {
    throw PackError("the Authenticode signature of " + QuotedName(installer.string()) + " (signed by " + signer +
                    ") no longer matches the file: it was changed after it was signed; get a fresh copy, or "
                    "build and sign it again");
  }
  if (!check.signatureHolds) {
    throw PackError("the Authenticode signature of " + QuotedName(installer.string()) + " (signed by " + signer +
                    ") does not hold: its certificate table was changed after it was signed; get a fresh copy, "
                    "or build and sign it again");
  }
  return "Authenticode: signed by " + signer + ", the signature matches the file" +
         (check.chainTrusted ? "; the signer's certificate chain is trusted here"
                             : "; the signer's certificate is not one this machine's certificates vouch for "
                               "(a Windows user sees it as its certificate's chain allows)");
}

void SignWithAuthenticode(int fd, const fs::path& installer, const SigningRequest& request) {
  const fs::path tool = RequireOsslsigncode("--sign-pkcs12 signs with osslsigncode");
  const PrivateFolder folder;
  std::vector<std::string> command = {tool.string(), "sign", "-pkcs12", request.pkcs12.string(), "-h", "sha256"};
  // The password goes to osslsigncode in a file, never on a command line.
  fs::path passwordFile;
  // The file named in the request wins over the environment. With neither, -readpass is left out;
  // a QEL_SIGN_PASSWORD that is set but empty still hands on an empty password file.
  if (request.passwordFile) {
    passwordFile = *request.passwordFile;
  } else if (const char* password = std::getenv("QEL_SIGN_PASSWORD")) {
    passwordFile = folder.path() / "password";
    // Mode 0600 keeps the password from other users, and O_EXCL refuses a file already there. The
    // descriptor closes with this block, before the tool reads the file.
    const posix::UniqueFd out(open(passwordFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid() || posix::WriteAll(out.get(), std::string_view(password)) != 0) {
      throw PackError("cannot hand the signing password on (" + std::string(std::strerror(errno)) + "): check TMPDIR");
    }
  }
  if (!passwordFile.empty()) {
    command.insert(command.end(), {"-readpass", passwordFile.string()});
  }
  if (!request.timestampUrl.empty()) command.insert(command.end(), {"-t", request.timestampUrl});
  const fs::path signedCopy = folder.path() / "signed.exe";
  command.insert(command.end(), {"-in", installer.string(), "-out", signedCopy.string()});
  const ToolRun run = RunTool(command);
  if (!run.started || run.status != 0) {
    std::string said = run.said;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    throw PackError("osslsigncode could not sign the installer with " + QuotedName(request.pkcs12.string()) +
                    (said.empty() ? std::string() : " (it said: " + ShownName(said) + ")") +
                    ": check the certificate file, its password and the time-stamp server");
  }
  // The whole signed copy is in memory before the installer is cut to nothing, and the test for
  // emptiness comes first, so a copy that cannot be read leaves the installer as it was.
  const std::string bytes = ReadWhole(signedCopy);
  // ftruncate does not move the file offset. Without the lseek the bytes would land at the old
  // offset, behind a run of zeros.
  if (bytes.empty() || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 ||
      posix::WriteAll(fd, std::string_view(bytes)) != 0) {
    throw PackError("cannot write the signed installer (" + std::string(std::strerror(errno)) +
                    "): check the free space beside the output");
  }
}

}  // namespace qel::pack
