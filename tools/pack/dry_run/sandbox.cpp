#include "pack/dry_run/sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pack/pack_error.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoSandbox =
    "; install bubblewrap (the Debian package bubblewrap), or give --no-sandbox to run the "
    "installer unconfined, as this user, with all this user may change";

// Directories the sandbox brings its own of: a fresh /dev and /proc, and
// /sys, which stays read-only.
bool OwnDirectory(const std::string& name) { return name == "dev" || name == "proc" || name == "sys"; }

}  // namespace

fs::path FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = directories.find(':', start);
    const std::string directory = directories.substr(start, end == std::string::npos ? end : end - start);
    const fs::path candidate = fs::path(directory.empty() ? "." : directory) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

namespace {

// The top-level directories that get a writable layer.
std::vector<std::string> TopDirectories() {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/", error)) {
    const std::string name = entry.path().filename().string();
    if (OwnDirectory(name) || entry.is_symlink(error) || !entry.is_directory(error)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Command(const fs::path& bwrap, const fs::path& product, const SandboxNeeds& needs,
                                 const fs::path& layers, const std::vector<std::string>& overlaid) {
  std::vector<std::string> command = {bwrap.string(), "--ro-bind", "/", "/"};
  for (const std::string& name : overlaid) {
    const std::string top = "/" + name;
    fs::create_directories(layers / "upper" / name);
    fs::create_directories(layers / "work" / name);
    command.insert(command.end(), {"--overlay-src", top, "--overlay", (layers / "upper" / name).string(),
                                   (layers / "work" / name).string(), top});
  }
  command.insert(command.end(), {"--dev", "/dev", "--proc", "/proc", "--bind", product.string(),
                                 product.string()});
  for (const fs::path& writable : needs.writable) {
    command.insert(command.end(), {"--bind", writable.string(), writable.string()});
  }
  command.insert(command.end(), {"--chdir", product.string(), "--unshare-ipc",
                                 "--unshare-pid", "--unshare-net", "--unshare-uts",
                                 "--unshare-cgroup-try", "--die-with-parent", "--cap-drop", "ALL"});
  // Root needs no user namespace of its own, and without one the host's
  // mounts are not locked, so a directory that holds a mount (a FUSE mount
  // in /tmp, say) can still get its layer.
  if (geteuid() != 0) command.push_back("--unshare-user");
  command.push_back("--");
  return command;
}

// Runs /bin/true inside, to learn whether the sandbox can be set up here;
// bubblewrap's own words when not.
std::string ProbeProblem(std::vector<std::string> command) {
  command.push_back("/bin/true");
  std::vector<char*> words;
  for (std::string& word : command) words.push_back(word.data());
  words.push_back(nullptr);
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
  const pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return std::string("no process: ") + std::strerror(errno);
  }
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
    }
    execv(words[0], words.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string said;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (said.size() < 4096) said.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  for (char& c : said) c = c == '\n' ? ' ' : c;
  while (!said.empty() && said.back() == ' ') said.pop_back();
  return said.empty() ? "bubblewrap ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                      : said;
}

bool InRuntimeFolder(const SandboxPlan& plan, const fs::path& host) {
  return std::any_of(plan.runtimeFolders.begin(), plan.runtimeFolders.end(), [&](const fs::path& folder) {
    const fs::path relative = host.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
  });
}

}  // namespace

void RemoveLayers(const fs::path& layers) {
  // The overlays leave folders of their own in the work directories that
  // not even their owner may read, so they are opened up first.
  std::error_code error;
  fs::recursive_directory_iterator walk(layers, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    // Opened up as they are met, before the walk goes into them.
    if (walk->is_directory(error) && !walk->is_symlink(error)) {
      fs::permissions(walk->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(layers, error);
}

SandboxPlan PlanSandbox(const fs::path& product, const fs::path& layerRoot, const SandboxNeeds& needs) {
  const fs::path bwrap = FindOnPath("bwrap");
  if (bwrap.empty()) {
    throw PackError(std::string("the dry run runs the installer in a sandbox, and bubblewrap "
                                "(bwrap) is not on PATH") +
                    kNoSandbox);
  }
  SandboxPlan plan;
  plan.layers = layerRoot;
  if (const std::string problem = ProbeProblem(Command(bwrap, product, needs, layerRoot, {})); !problem.empty()) {
    throw PackError("the dry run's sandbox cannot be set up here (bubblewrap says: " + problem + ")" +
                    kNoSandbox);
  }
  // A directory whose layer cannot be mounted (one that holds mounts of its
  // own, or a file system overlays do not stack on) stays read-only, and a
  // write there fails unseen.
  std::vector<std::string> overlaid = TopDirectories();
  if (!ProbeProblem(Command(bwrap, product, needs, layerRoot, overlaid)).empty()) {
    std::vector<std::string> layered;
    for (const std::string& name : overlaid) {
      if (ProbeProblem(Command(bwrap, product, needs, layerRoot, {name})).empty()) layered.push_back(name);
    }
    overlaid = layered;
  }
  RemoveLayers(layerRoot);
  plan.prefix = Command(bwrap, product, needs, layerRoot, overlaid);
  plan.seesWrites = !overlaid.empty();
  plan.runtimeFolders = needs.runtimeFolders;
  plan.description = "sandbox: the host's file system read-only but for the scratch directory, no "
                     "network, namespaces of its own; writes elsewhere land in a throw-away layer";
  std::string unlayered;
  for (const std::string& name : TopDirectories()) {
    if (std::find(overlaid.begin(), overlaid.end(), name) == overlaid.end()) unlayered += " /" + name;
  }
  if (!unlayered.empty()) plan.description += " (none on" + unlayered + ": a write there fails unseen)";
  return plan;
}

std::vector<std::string> WritesOutside(const SandboxPlan& plan) {
  std::vector<std::string> writes;
  if (!plan.seesWrites) return writes;
  const fs::path upper = plan.layers / "upper";
  std::error_code error;
  fs::recursive_directory_iterator walk(upper, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    struct stat info {};
    if (lstat(walk->path().c_str(), &info) != 0) continue;
    const fs::path host = fs::path("/") / walk->path().lexically_relative(upper);
    if (InRuntimeFolder(plan, host)) continue;
    if (S_ISDIR(info.st_mode)) {
      // A folder in the layer is one made, or one a file below was written in.
      if (walk.depth() > 0 && fs::is_empty(walk->path(), error)) {
        writes.push_back(host.string() + " (a directory)");
      }
      continue;
    }
    // A removal is a character device 0/0 in the layer.
    const bool removed = S_ISCHR(info.st_mode) && info.st_rdev == makedev(0, 0);
    writes.push_back(host.string() + (removed ? " (removed)" : ""));
  }
  std::sort(writes.begin(), writes.end());
  return writes;
}

}  // namespace qel::pack
