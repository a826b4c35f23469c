// A host of the test's making for the packer's dry run: the real system
// read-only, with /tmp, /var/tmp, /run, /home, /root, /srv and /opt replaced
// by scratch folders (bubblewrap, in a mount namespace of the test's own, so
// that no system path is touched). It holds what a vendor's machine holds
// and a hostile installer would be after: a listening Unix socket in each
// place a sandbox could leave bare (/tmp, a mount inside /tmp, /var/tmp, the
// session bus in /run/user/UID, the vendor's home, /srv, which holds a mount,
// and that mount, /opt, a mount of its own), an abstract socket, files only
// the vendor may read, and files outside the scratch directory that the
// installer may change. The vendor is this user or, as the superuser, a
// scratch user with no name.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace qel::test {

struct Vendor {
  uid_t uid = 0;
  gid_t gid = 0;
  std::filesystem::path home;  // inside the host: /root or /home/qel-vendor
  bool root() const { return uid == 0; }
};

// This user; a scratch user (uid and gid 54321) when asked for and this is
// the superuser.
Vendor ThisUser();
Vendor ScratchUser();

// Why such a host cannot be made here (no bubblewrap, no Python, no user
// namespaces, a scratch user without the superuser); empty when it can.
std::string WhyNoStandInHost(const Vendor& vendor);

struct HostRun {
  ProcessResult tried;     // upgr62-pack's own status and output
  std::string lingering;   // processes named Marker() left when it ended
};

class StandInHost {
 public:
  // Made below root (a scratch directory of the test's).
  StandInHost(const std::filesystem::path& root, const Vendor& vendor);
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  // The host folder behind a path inside: Outside("/opt/x").
  std::filesystem::path Outside(const std::filesystem::path& inside) const;

  // upgr62-pack of this build (a copy at /opt/upgr62-pack) with arguments,
  // run inside as the vendor from /opt, with a descriptor of its own open
  // to /opt/upgr62.exe beside its terminal.
  HostRun Pack(const std::vector<std::string>& arguments) const;

  // The name a process of the installer takes to be found once try ended.
  std::string Marker() const;

  // The sockets as the installer would name them, inside; the abstract one
  // as "@name".
  std::vector<std::string> Sockets() const;
  // Files only the vendor may read (as the superuser: also one in /opt), and
  // the secret each holds.
  struct Secret {
    std::string path;
    std::string text;
  };
  std::vector<Secret> Secrets() const;

 private:
  std::filesystem::path root_;
  Vendor vendor_;
  std::vector<int> listening_;
  std::string abstract_;
};

}  // namespace qel::test
