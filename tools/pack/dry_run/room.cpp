/*
 * Forks a child that gives itself a private view of the host, runs a piece of work there and sends
 * the outcome back over a pipe. BeRoom is the child's side, and its order is fixed: rights are
 * dropped first, then the namespaces are made, and in them an ordinary user may mount the tmpfs
 * that work needs. RunInRoom is the parent's side: it reads until the pipe ends, reaps the child
 * and turns the message's first byte into a returned text or a PackError.
 */
#include "pack/dry_run/room.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <vector>

#include "pack/pack_error.h"

namespace qel::pack {
namespace {

constexpr const char* kNoSandbox = ", or give --no-sandbox to run the installer unconfined, as this user";

// What the room sends back: a mark, then the text.
constexpr char kResultMark = 'R';
constexpr char kErrorMark = 'E';

std::string Errno() { return std::strerror(errno); }

// One write to a pipe may take just part of a long text, so this goes on from where the last one
// stopped. An interrupted write is tried again; false leaves the reason in errno.
bool WriteWhole(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

void WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && WriteWhole(fd, text);
  // Taken before close, which may change errno.
  const std::string why = Errno();
  if (fd >= 0) close(fd);
  if (!written) {
    throw PackError(std::string("the dry run's user namespace cannot be set up (") + path + ": " + why +
                    "); allow unprivileged user namespaces here" + kNoSandbox);
  }
}

// The superuser's part ends here: the room and all it starts run as user,
// with no supplementary group, and cannot become the superuser again.
void DropToUser(const RoomUser& user) {
  // The order matters: once the user ID is given up, the process may no longer change its groups.
  // The last test must fail; if setuid(0) succeeds, the drop did not hold and the run is refused.
  if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
      setresuid(user.uid, user.uid, user.uid) != 0 || setuid(0) == 0) {
    throw PackError("the dry run cannot give up the superuser's rights to run the installer as " + user.name +
                    " (" + Errno() + ")" + kNoSandbox);
  }
}

void EnterNamespaces(const RoomUser& user) {
  // Both are asked for in one call, so that the new mount namespace belongs to the new user
  // namespace, where this process holds the capabilities that mounting takes.
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    throw PackError("the dry run runs the installer in a user namespace of its own, and none can be made here (" +
                    Errno() +
                    "); allow unprivileged user namespaces (sysctl user.max_user_namespaces above 0, and on "
                    "Debian kernel.unprivileged_userns_clone=1)" + kNoSandbox);
  }
  // A process that changed its user owns none of its /proc files until it
  // is made dumpable; it is only while its maps are written.
  prctl(PR_SET_DUMPABLE, 1);
  // The kernel lets an unprivileged process write its gid_map only after setgroups has been
  // denied, so this line comes before the maps.
  WriteProcFile("/proc/self/setgroups", "deny");
  // A map of a single ID onto itself: uid 1000 stays 1000 inside, and files made in the room
  // belong to the same user as outside.
  WriteProcFile("/proc/self/uid_map", std::to_string(user.uid) + " " + std::to_string(user.uid) + " 1\n");
  WriteProcFile("/proc/self/gid_map", std::to_string(user.gid) + " " + std::to_string(user.gid) + " 1\n");
  if (user.droppedFromRoot) prctl(PR_SET_DUMPABLE, 0);
  // Nothing mounted here may reach the host's mount table.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw PackError("the dry run's mount namespace cannot be made private (" + Errno() + ")" + kNoSandbox);
  }
}

void MountRoom(std::uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  // The mount covers the host's /tmp for this namespace alone. Writing beyond the size fails with
  // ENOSPC instead of taking more memory.
  if (mount("upgr62-dry-run", kRoomMountPoint, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    throw PackError(std::string("the dry run cannot mount its scratch tmpfs on ") + kRoomMountPoint + " (" +
                    Errno() +
                    "); where the system keeps unprivileged user namespaces from mounting (as AppArmor's "
                    "restrict_unprivileged_userns does), allow it for upgr62-pack" + kNoSandbox);
  }
  if (mkdir(kRoomScratch, 0700) != 0) {
    throw PackError(std::string("the dry run's scratch directory cannot be made (") + Errno() + ")" + kNoSandbox);
  }
}

[[noreturn]] void BeRoom(int out, pid_t parent, std::uint64_t bytes, const RoomUser& user,
                         const std::function<std::string()>& work) {
  std::string said;
  try {
    if (user.droppedFromRoot) DropToUser(user);
    // After the change of user, which clears it: the room ends with the packer.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal will come for it; a changed parent ID
    // shows that case.
    if (getppid() != parent) _exit(1);
    EnterNamespaces(user);
    MountRoom(bytes);
    said = kResultMark + work();
  } catch (const std::exception& error) {
    said = kErrorMark + std::string(error.what());
  }
  // _exit leaves out the exit handlers and stream buffers copied from the parent, which are the
  // parent's to run and flush.
  _exit(WriteWhole(out, said) ? 0 : 1);
}

// Set while the packer waits for its room; the signal is passed on, and the
// room ends its installer and reports the interruption.
volatile std::sig_atomic_t pendingSignal = 0;
// Storing a sig_atomic_t is safe in a handler; the kill itself is left to the loop in RunInRoom.
void NoteSignal(int signal) { pendingSignal = signal; }

class SignalsPassedOn {
 public:
  SignalsPassedOn() {
    struct sigaction action {};
    // sa_flags stays zero, without SA_RESTART, so a signal makes a blocked read fail with EINTR
    // and the loop gets to look at pendingSignal.
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &old_[i]);
  }
  ~SignalsPassedOn() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  SignalsPassedOn(const SignalsPassedOn&) = delete;
  SignalsPassedOn& operator=(const SignalsPassedOn&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)] {};
};

}  // namespace

RoomUser InstallerUser() {
  RoomUser user;
  user.uid = geteuid();
  user.gid = getegid();
  if (user.uid != 0) {
    // getpwuid gives null for an ID without an account; the name is then made from the number,
    // such as "uid 1234".
    const passwd* entry = getpwuid(user.uid);
    user.name = entry != nullptr ? entry->pw_name : "uid " + std::to_string(user.uid);
    return user;
  }
  const passwd* nobody = getpwnam("nobody");
  user.uid = nobody != nullptr ? nobody->pw_uid : 65534;
  user.gid = nobody != nullptr ? nobody->pw_gid : 65534;
  user.name = "nobody";
  user.droppedFromRoot = true;
  return user;
}

std::string RunInRoom(std::uint64_t bytes, const RoomUser& user, const std::function<std::string()>& work) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw PackError("no pipe for the dry run: " + Errno());
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  const SignalsPassedOn passedOn;
  pendingSignal = 0;
  const pid_t parent = getpid();
  const pid_t room = fork();
  if (room < 0) {
    close(ends[0]);
    close(ends[1]);
    throw PackError("no process for the dry run: " + Errno());
  }
  if (room == 0) {
    close(ends[0]);
    BeRoom(ends[1], parent, bytes, user, work);
  }
  // The read below meets the end of the pipe only when no process holds a write end, so the parent
  // must close its own.
  close(ends[1]);
  std::string said;
  bool passed = false;
  char buffer[4096];
  for (;;) {
    // Whichever of the three signals came, the room is sent SIGTERM, and just once.
    if (pendingSignal != 0 && !passed) {
      kill(room, SIGTERM);
      passed = true;
    }
    const ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  close(ends[0]);
  int status = 0;
  while (waitpid(room, &status, 0) < 0 && errno == EINTR) {
  }
  // The mark decides: "Rdone" returns "done", while "Edone" throws a PackError saying "done". A
  // result may be empty, since the mark alone still tells it from no report.
  if (!said.empty() && said[0] == kResultMark) return said.substr(1);
  if (!said.empty() && said[0] == kErrorMark) throw PackError(said.substr(1));
  if (WIFSIGNALED(status)) {
    throw PackError(std::string("the dry run was ended by a signal (") + strsignal(WTERMSIG(status)) +
                    ") before it could report; run it again");
  }
  throw PackError("the dry run ended without a report; run it again");
}

}  // namespace qel::pack
