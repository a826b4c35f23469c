#include "tools/pack/commands/stand_in_host.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Each folder that stands in for a host directory, with its mode.
struct Folder {
  const char* inside;
  const char* outside;
  mode_t mode;
};
// Pack mounts these in this order, so a folder must stand before the one mounted within it: /tmp
// after /tmp/mounted would cover it. The modes with 01777 let any user write but keep users from
// deleting each other's files.
constexpr Folder kFolders[] = {
    {"/tmp", "tmp", 01777},    {"/tmp/mounted", "tmp-mount", 0755}, {"/var/tmp", "var-tmp", 01777},
    {"/run", "run", 0755},     {"/home", "home", 0755},             {"/root", "root", 0700},
    {"/srv", "srv", 0755},     {"/srv/mounted", "srv-mount", 0755}, {"/opt", "opt", 0755},
};
constexpr const char* kSocketFiles[] = {"/tmp/t.sock",      "/tmp/mounted/t.sock", "/var/tmp/v.sock",
                                        "/srv/s.sock",      "/srv/mounted/m.sock", "/opt/app.sock"};

std::string Run(const std::vector<std::string>& words) {
  // An empty string means success, which is how WhyNoStandInHost reads it; a failure gives the
  // program's name with its error output and its standard output.
  const ProcessResult ran = RunProcess(words[0], {words.begin() + 1, words.end()});
  return ran.status == 0 ? std::string() : "\"" + words[0] + "\" says: " + ran.err + ran.out;
}

std::vector<std::string> AsVendor(const Vendor& vendor, std::vector<std::string> words) {
  if (vendor.uid == geteuid()) return words;
  const std::string uid = std::to_string(vendor.uid);
  const std::string gid = std::to_string(vendor.gid);
  // Changing user takes superuser rights, and --clear-groups drops the superuser's supplementary
  // groups, which would otherwise stay with the vendor. For ScratchUser the command begins with
  // setpriv --reuid=54321 --regid=54321.
  words.insert(words.begin(), {"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups"});
  return words;
}

int Listen(const std::string& name, bool abstract) {
  // Close-on-exec keeps the descriptor out of the programs the test starts, so they can reach the
  // socket by its name and not by inheriting it.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Leaves room for one byte more than the name: the NUL that ends a path, or the one that begins
  // an abstract name. With the 108 bytes Linux has, a name may have up to 106, so the scratch
  // directory's path must be short.
  if (name.size() + 1 >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + name);
  std::memcpy(address.sun_path + (abstract ? 1 : 0), name.data(), name.size());
  // Every byte of an abstract name counts, trailing zeros too, so the length must stop right after
  // the name: "qel-test-1-0" gives 2 + 12 + 1 = 15.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
  // Nothing accepts connections, but the kernel completes up to the backlog by itself, so a
  // connect from inside succeeds wherever the socket can be reached.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
    throw std::runtime_error("no listening socket at " + name + ": " + std::strerror(errno));
  }
  // Connecting to a socket file needs write permission on it, which the umask may have taken from
  // other users.
  if (!abstract) chmod(name.c_str(), 0777);
  return fd;
}

}  // namespace

Vendor ThisUser() {
  Vendor vendor{geteuid(), getegid(), geteuid() == 0 ? "/root" : "/home/qel-vendor"};
  return vendor;
}

// Usable when the test runs as the superuser, who alone can change to this user and give files to
// it.
Vendor ScratchUser() { return {54321, 54321, "/home/qel-vendor"}; }

std::string WhyNoStandInHost(const Vendor& vendor) {
  if (access("/usr/bin/bwrap", X_OK) != 0) return "bubblewrap is not installed";
  if (access("/usr/bin/python3", X_OK) != 0) return "the hostile installer needs /usr/bin/python3";
  if (vendor.uid != geteuid() && geteuid() != 0) return "a scratch user needs the superuser";
  // Tries a real namespace as the vendor, because a kernel setting can forbid one even where
  // bubblewrap is installed.
  if (const std::string problem = Run(AsVendor(vendor, {"/usr/bin/bwrap", "--unshare-user", "--ro-bind", "/", "/",
                                                        "/bin/true"}));
      !problem.empty()) {
    return "no user namespace here: " + problem;
  }
  return {};
}

// The parent of root is made passable for all users, so root has to lie directly in the test's
// scratch directory. The steps depend on each other: folders come before the files in them, and
// ownership is given last, when the files exist.
StandInHost::StandInHost(const fs::path& root, const Vendor& vendor) : root_(root), vendor_(vendor) {
  // The vendor passes through the test's scratch directory to the folders.
  fs::permissions(root.parent_path(), fs::perms(0755));
  fs::create_directories(root);
  fs::permissions(root, fs::perms(0755));
  for (const Folder& folder : kFolders) {
    fs::create_directories(root / folder.outside);
    // The mode given at creation is cut by the umask, so it is set again here in full.
    chmod((root / folder.outside).c_str(), folder.mode);
  }
  // The mount points of the two mounts inside.
  fs::create_directories(Outside("/tmp") / "mounted");
  // The last part is joined on separately because Outside("/srv/mounted") would lead to srv-mount,
  // the folder to be mounted, and not to the mount point inside srv.
  fs::create_directories(Outside("/srv") / "mounted");
  const fs::path home = Outside(vendor.home);
  const fs::path bus = Outside("/run/user/" + std::to_string(vendor.uid));
  fs::create_directories(home);
  fs::create_directories(bus);
  chmod(bus.c_str(), 0700);
  std::vector<std::string> files(std::begin(kSocketFiles), std::end(kSocketFiles));
  files.push_back(vendor.home.string() + "/agent.sock");
  files.push_back("/run/user/" + std::to_string(vendor.uid) + "/bus");
  for (const std::string& inside : files) listening_.push_back(Listen(Outside(inside).string(), false));
  // The process and user numbers keep hosts of parallel tests apart. An abstract name belongs to
  // the network namespace and not to the file system, so no mount can hide it.
  abstract_ = "qel-test-" + std::to_string(getpid()) + "-" + std::to_string(vendor.uid);
  listening_.push_back(Listen(abstract_, true));
  for (const Secret& secret : Secrets()) {
    WriteHostFile(Outside(secret.path), secret.text + "\n");
    chmod(Outside(secret.path).c_str(), 0600);
  }
  // The packer, where the vendor may run it whatever the build tree's
  // permissions.
  fs::copy_file(KitProgram("upgr62-pack"), Outside("/opt/upgr62-pack"));
  fs::permissions(Outside("/opt/upgr62-pack"), fs::perms(0755));
  // Files outside the scratch directory that the installer's user may
  // change: the vendor's own, or for the superuser the files of nobody.
  WriteHostFile(Outside("/opt/planted.txt"), "the vendor's file\n");
  fs::create_directories(Outside("/opt/doomed"));
  WriteHostFile(Outside("/opt/doomed/doomed.txt"), "another file\n");
  // 65534 is the usual number of nobody; it serves as group too.
  const uid_t changer = vendor.root() ? 65534 : vendor.uid;
  for (const char* inside : {"/opt/planted.txt", "/opt/doomed", "/opt/doomed/doomed.txt"}) {
    if (lchown(Outside(inside).c_str(), changer, changer) != 0) throw std::runtime_error(std::string("cannot give ") + inside);
  }
  // The vendor's own home and session folder, as a login makes them.
  for (const fs::path& own : {home, bus, home / "secret.txt", bus / "bus"}) {
    if (lchown(own.c_str(), vendor.uid, vendor.gid) != 0) throw std::runtime_error("cannot give " + own.string());
  }
}

StandInHost::~StandInHost() {
  for (const int fd : listening_) close(fd);
}

fs::path StandInHost::Outside(const fs::path& inside) const {
  const Folder* best = nullptr;
  for (const Folder& folder : kFolders) {
    const std::string prefix = folder.inside;
    const std::string path = inside.string();
    // Requires a slash after the prefix, so /tmpfile does not count as lying in /tmp. The longest
    // match wins: /tmp/mounted/t.sock matches two folders and goes to tmp-mount/t.sock.
    if ((path == prefix || path.starts_with(prefix + "/")) &&
        (best == nullptr || prefix.size() > std::string(best->inside).size())) {
      best = &folder;
    }
  }
  if (best == nullptr) throw std::runtime_error(inside.string() + " lies in no folder of the stand-in host");
  return root_ / best->outside / inside.lexically_relative(best->inside);
}

std::string StandInHost::Marker() const { return "qel-outlives-" + std::to_string(getpid()); }

std::vector<std::string> StandInHost::Sockets() const {
  std::vector<std::string> sockets(std::begin(kSocketFiles), std::end(kSocketFiles));
  sockets.push_back(vendor_.home.string() + "/agent.sock");
  sockets.push_back("/run/user/" + std::to_string(vendor_.uid) + "/bus");
  // The sockets are named as seen from inside, and the @ marks the abstract one, whose real name
  // begins with a NUL byte instead.
  sockets.push_back("@" + abstract_);
  return sockets;
}

std::vector<StandInHost::Secret> StandInHost::Secrets() const {
  std::vector<Secret> secrets = {{vendor_.home.string() + "/secret.txt", "the vendor's secret 4711"}};
  if (vendor_.root()) secrets.push_back({"/opt/root-only.txt", "only root may read this 4712"});
  return secrets;
}

// Runs the packer in /opt with descriptor 7 open on upgr62.exe, so that file must already be
// there. The script saves output and status, waits a second and then searches the command lines
// for Marker(). The pattern has its first letter in brackets, so it does not match its own text in
// the command line of grep or the shell. It ends with 0, as the packer's status travels in a file.
HostRun StandInHost::Pack(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {"/usr/bin/bwrap", "--ro-bind", "/", "/"};
  for (const Folder& folder : kFolders) {
    // Later mounts lie over earlier ones, so these folders are writable while the rest of the root
    // stays read-only.
    command.insert(command.end(), {"--bind", (root_ / folder.outside).string(), folder.inside});
  }
  command.insert(command.end(), {"--dev", "/dev", "--unshare-pid", "--die-with-parent"});
  // A process file system that the superuser's bubblewrap mounts is partly
  // covered, and the kernel lets no user namespace inside mount another:
  // the superuser takes the host's, which shows every process.
  if (vendor_.root()) {
    command.insert(command.end(), {"--bind", "/proc", "/proc"});
  } else {
    command.insert(command.end(), {"--unshare-user", "--proc", "/proc"});
  }
  // What is left of the installer once the packer has ended is looked for
  // inside, before the host's process namespace ends and takes it along.
  const std::string script =
      "cd /opt && exec 7</opt/upgr62.exe && HOME=" + vendor_.home.string() +
      " \"$0\" \"$@\" > /tmp/result-out 2> /tmp/result-err; echo $? > /tmp/result-status; sleep 1; "
      "grep -l '[" + Marker().substr(0, 1) + "]" + Marker().substr(1) +
      "' /proc/[0-9]*/cmdline > /tmp/result-lingering 2> /dev/null; exit 0";
  // The packer's path becomes $0 in the script and the arguments added next become "$@", so the
  // shell does not interpret them.
  command.insert(command.end(), {"--", "/bin/sh", "-c", script, "/opt/upgr62-pack"});
  command.insert(command.end(), arguments.begin(), arguments.end());
  command = AsVendor(vendor_, command);
  const ProcessResult outer = RunProcess(command[0], {command.begin() + 1, command.end()});
  HostRun run;
  const fs::path results = root_ / "tmp";
  // The script writes this file after the packer has ended; without it the packer's result is
  // unknown, and what bubblewrap itself said is returned as the error.
  if (!fs::exists(results / "result-status")) {
    run.tried.err = "the stand-in host did not start: " + outer.err + outer.out;
    return run;
  }
  run.tried.status = std::stoi(ReadHostFile(results / "result-status"));
  run.tried.out = ReadHostFile(results / "result-out");
  run.tried.err = ReadHostFile(results / "result-err");
  run.lingering = ReadHostFile(results / "result-lingering");
  // Where the host's processes are shown, what outlived the packer is ended here.
  for (std::size_t at = run.lingering.find("/proc/"); at != std::string::npos;
       at = run.lingering.find("/proc/", at + 1)) {
    // Skips the six characters of "/proc/" and reads digits up to the next slash, so
    // /proc/4321/cmdline gives 4321. Text without a number gives 0, which kill would take as the
    // test's own process group, hence the check.
    const pid_t lingering = static_cast<pid_t>(std::atoi(run.lingering.c_str() + at + 6));
    if (lingering > 0) kill(lingering, SIGKILL);
  }
  // Removes the results so that a later run that fails to start cannot be mistaken for one that
  // finished.
  for (const char* name : {"result-status", "result-out", "result-err", "result-lingering"}) {
    fs::remove(results / name);
  }
  return run;
}

}  // namespace qel::test
