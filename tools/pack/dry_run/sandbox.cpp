/*
 * Builds the bubblewrap command line that an installer is started with, and afterwards lists what
 * it wrote outside the folders it was given. PlanSandbox leads: ReadHostRoot describes the top of
 * the host's file system, LayOutSandbox decides how each part is shown, and Command turns that
 * into arguments, which Problem tries out with /bin/true. Shown directories are overlays whose
 * writes land in numbered folders below one layer root. WritesOutside reads those folders, so it
 * belongs after the installer's end and before RemoveLayers.
 */
#include "pack/dry_run/sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pack/shown_name.h"
#include "pack/pack_error.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoSandbox =
    "give --no-sandbox to run the installer unconfined, as this user, with all this user may change";

// Where the host keeps its users' files and its sockets: shown empty.
constexpr const char* kHidden[] = {"home", "root", "run", "tmp", "var/tmp"};
// What the installer, its shell and Wine run from: never left out.
constexpr const char* kNeeded[] = {"bin", "etc", "lib", "lib32", "lib64", "libx32", "sbin", "usr"};

// Compares whole names, so "lib" matches but "lib/x" and "library" do not.
template <std::size_t N>
bool Among(const char* const (&names)[N], const std::string& name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A mount point of /proc/self/mountinfo, whose blanks and backslashes come
// as octal escapes.
std::string Unescaped(const std::string& field) {
  // For example "/mnt/my\040disk" becomes "/mnt/my disk": the three digits are read as octal 40, a
  // blank, and skipped. A backslash without three octal digits after it is kept as it stands.
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                       std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                                   [](char c) { return c >= '0' && c <= '7'; });
    if (octal) {
      text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

std::vector<std::string> MountPoints() {
  std::vector<std::string> points;
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    // The mount point is the fifth field; the four before it are read just to get past them, and a
    // shorter line is ignored.
    if (fields >> id >> parent >> device >> root >> point) points.push_back(Unescaped(point));
  }
  return points;
}

HostEntry ReadEntry(const fs::path& path, const std::string& name, const std::vector<std::string>& mounts) {
  HostEntry entry;
  entry.name = name;
  struct stat info {};
  // An entry that cannot be examined keeps HostEntry's default kind, as does one that is neither a
  // link nor a directory.
  if (lstat(path.c_str(), &info) != 0) return entry;
  if (S_ISLNK(info.st_mode)) {
    entry.kind = HostEntry::Kind::kSymlink;
    std::error_code error;
    entry.target = fs::read_symlink(path, error).string();
    if (error) entry.kind = HostEntry::Kind::kOther;
    return entry;
  }
  if (!S_ISDIR(info.st_mode)) return entry;
  entry.kind = HostEntry::Kind::kDirectory;
  entry.mode = info.st_mode & 07777;
  // The slash at the end keeps out the directory itself and its namesakes: for "var", a mount on
  // /var/lib counts, but not one on /var or /variant.
  const std::string below = "/" + name + "/";
  for (const std::string& point : mounts) {
    if (point.starts_with(below)) entry.mountsInside.push_back(point);
  }
  return entry;
}

std::string Joined(const std::vector<std::string>& words, const std::string& between) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

// A program's status and what it said on standard output and error.
struct Said {
  // False when the program could not be started or did not exit by itself; text then holds
  // whatever there is to say about it.
  bool ran = false;
  int status = -1;
  std::string text;
};

// Runs command[0], which must be a path since execv does not search PATH, and collects both output
// streams into one line of text. The command is taken by value because execv wants pointers to
// writable characters, and these point into its strings.
Said RunQuietly(std::vector<std::string> command) {
  std::vector<char*> words;
  for (std::string& word : command) words.push_back(word.data());
  words.push_back(nullptr);
  Said said;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    said.text = std::string("no pipe: ") + std::strerror(errno);
    return said;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    said.text = std::string("no process: ") + std::strerror(errno);
    return said;
  }
  if (child == 0) {
    // dup2 leaves the copies without close-on-exec, so the program keeps them as its output, while
    // the pipe's own two ends close at execv.
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    execv(words[0], words.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  char buffer[512];
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Output past the bound is still read but dropped: a program whose pipe is no longer emptied
    // would block, and waitpid would then wait for good.
    if (said.text.size() < 4096) said.text.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // 127 is what the child above exits with when execv fails, so a program that itself ends with
  // 127 counts as not run too.
  said.ran = WIFEXITED(status) && WEXITSTATUS(status) != 127;
  said.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (char& c : said.text) c = c == '\n' ? ' ' : c;
  while (!said.text.empty() && said.text.back() == ' ') said.text.pop_back();
  return said;
}

// bwrap's version as it names it ("bubblewrap 0.12.0"), or a refusal.
void RequireBwrapVersion(const fs::path& bwrap) {
  // Of "bubblewrap 0.12.0" the scan takes 0 and 12 and leaves the rest. The minor number is
  // compared only under major version 0; a 1.0 passes whatever its minor.
  const Said said = RunQuietly({bwrap.string(), "--version"});
  int major = 0;
  int minor = 0;
  if (std::sscanf(said.text.c_str(), "bubblewrap %d.%d", &major, &minor) != 2) {
    throw PackError("\"" + bwrap.string() + " --version\" does not name a version of bubblewrap (it says \"" +
                    ShownName(said.text) + "\"); install bubblewrap 0." + std::to_string(kLeastBwrapMinor) +
                    " or later, or " + kNoSandbox);
  }
  if (major == 0 && minor < kLeastBwrapMinor) {
    throw PackError("the dry run's sandbox needs bubblewrap 0." + std::to_string(kLeastBwrapMinor) +
                    " or later, for its overlays, and " + bwrap.string() + " is " + std::to_string(major) + "." +
                    std::to_string(minor) +
                    "; install a newer one (Debian 12 has 0.12 in its security updates, Debian 13 and later "
                    "have it in the release), or " + kNoSandbox);
  }
}

// Where each shown directory's layer lies: numbered folders, since a
// hidden directory may lie within a layered one.
std::vector<SandboxLayer> LayersOf(const SandboxLayout& layout, const fs::path& layers) {
  // Numbers count layered and hidden entries alone: with bin a symlink, etc layered and home
  // hidden, etc gets 0 and home gets 1. Command walks the same entries with the same test and
  // takes the layers in turn, so the two selections must stay alike.
  std::vector<SandboxLayer> found;
  for (const SandboxEntry& entry : layout.entries) {
    if (entry.shown != SandboxEntry::Shown::kLayered && entry.shown != SandboxEntry::Shown::kHidden) continue;
    const std::string number = std::to_string(found.size());
    found.push_back({fs::path("/") / entry.name, layers / "upper" / number, layers / "work" / number});
  }
  return found;
}

// Makes the layer folders on disk as well as the arguments, so the folders must stay in place
// until the command has run. The result ends in "--", and the caller appends the program and its
// arguments.
std::vector<std::string> Command(const fs::path& bwrap, const SandboxLayout& layout, const fs::path& product,
                                 const SandboxNeeds& needs, const fs::path& layers) {
  std::vector<std::string> command = {bwrap.string(), "--unshare-user", "--disable-userns", "--unshare-ipc",
                                      "--unshare-pid", "--unshare-net", "--unshare-uts", "--unshare-cgroup-try",
                                      "--die-with-parent", "--cap-drop", "ALL"};
  // The lower side of each hidden directory's overlay: the installer sees nothing of the host
  // there but can still write, and the writes are recorded like others.
  const fs::path empty = layers / "empty";
  fs::create_directories(empty);
  const std::vector<SandboxLayer> found = LayersOf(layout, layers);
  std::size_t next = 0;
  for (const SandboxEntry& entry : layout.entries) {
    const std::string inside = "/" + entry.name;
    switch (entry.shown) {
      case SandboxEntry::Shown::kLayered:
      case SandboxEntry::Shown::kHidden: {
        const SandboxLayer& layer = found[next++];
        fs::create_directories(layer.upper);
        fs::create_directories(layer.work);
        // The directory keeps its host's permissions inside (/tmp: anyone may write).
        chmod(layer.upper.c_str(), entry.mode);
        const bool layered = entry.shown == SandboxEntry::Shown::kLayered;
        // bwrap carries out its arguments in order, and --overlay-src applies to the --overlay
        // after it. The layer receives the writes; the source below it stays unchanged.
        command.insert(command.end(), {"--overlay-src", layered ? inside : empty.string(), "--overlay",
                                       layer.upper.string(), layer.work.string(), inside});
        break;
      }
      case SandboxEntry::Shown::kOwn:
        command.insert(command.end(), {entry.name == "proc" ? "--proc" : "--dev", inside});
        break;
      case SandboxEntry::Shown::kSymlink:
        command.insert(command.end(), {"--symlink", entry.target, inside});
        break;
      case SandboxEntry::Shown::kLeftOut:
        break;
    }
  }
  // Bound after the overlays, since a later mount covers an earlier one: a product folder below
  // /tmp would otherwise vanish under the empty /tmp.
  command.insert(command.end(), {"--bind", product.string(), product.string()});
  for (const fs::path& writable : needs.writable) {
    command.insert(command.end(), {"--bind", writable.string(), writable.string()});
  }
  // The sandbox's own root holds only mount points: nothing is written there.
  command.insert(command.end(), {"--remount-ro", "/", "--chdir", product.string(), "--"});
  return command;
}

// Starts /bin/true with the given prefix and returns what went wrong, or an empty string when the
// sandbox works. The trial leaves its traces in the layer folders, which is why PlanSandbox clears
// them between attempts.
std::string Problem(std::vector<std::string> command) {
  command.push_back("/bin/true");
  const Said said = RunQuietly(std::move(command));
  if (said.ran && said.status == 0) return {};
  return said.text.empty() ? "bubblewrap ended with status " + std::to_string(said.status) : said.text;
}

// Names the needed directories that are shown through overlays, for the message that asks for them
// to lie on a suitable file system.
std::vector<std::string> NeededShown(const SandboxLayout& layout) {
  std::vector<std::string> names;
  for (const SandboxEntry& entry : layout.entries) {
    if (entry.shown == SandboxEntry::Shown::kLayered && Among(kNeeded, entry.name)) names.push_back("/" + entry.name);
  }
  return names;
}

// Works on the text of the paths alone. /var/tmp relative to /var is "tmp", so it is inside; /usr
// relative to /var is "../usr", so it is not. The folder itself gives "." and counts as inside.
bool InFolder(const fs::path& host, const fs::path& folder) {
  const fs::path relative = host.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// A folder bwrap made as a mount point: on the way to a folder bound inside.
bool OnTheWayTo(const fs::path& host, const std::vector<fs::path>& bound) {
  return std::any_of(bound.begin(), bound.end(), [&](const fs::path& folder) {
    // With /tmp/a/b bound, /tmp, /tmp/a and /tmp/a/b all answer yes, and /tmp/c answers no.
    return host == folder || InFolder(folder, host);
  });
}

}  // namespace

// Returns the first match in PATH's order, or an empty path when there is none. An unset or empty
// PATH falls back to the usual three directories.
fs::path FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = directories.find(':', start);
    const std::string directory = directories.substr(start, end == std::string::npos ? end : end - start);
    // An empty element of PATH stands for the current directory: "/a::/b" tries /a, then ".", then
    // /b.
    const fs::path candidate = fs::path(directory.empty() ? "." : directory) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

std::vector<HostEntry> ReadHostRoot() {
  const std::vector<std::string> mounts = MountPoints();
  std::vector<HostEntry> entries;
  std::error_code error;
  for (const fs::directory_entry& found : fs::directory_iterator("/", error)) {
    const std::string name = found.path().filename().string();
    entries.push_back(ReadEntry(found.path(), name, mounts));
  }
  // /var/tmp is the one entry below the top level, so that it can be hidden while the rest of /var
  // is shown. It is added only when it is a real directory.
  const HostEntry varTmp = ReadEntry("/var/tmp", "var/tmp", mounts);
  if (varTmp.kind == HostEntry::Kind::kDirectory) entries.push_back(varTmp);
  // Sorting puts "var" before "var/tmp". Command mounts in this order, and the other way round the
  // overlay of /var would cover the one on /var/tmp.
  std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  return entries;
}

// Decides from the given entries alone, without touching the file system. The order of the tests
// counts: /dev, /proc and the hidden directories are settled before mounts inside are looked at,
// so mounts below /run or /dev cause no refusal. A layout with a refusal lacks the refused entries
// and is not to be used; PlanSandbox throws on it.
SandboxLayout LayOutSandbox(const std::vector<HostEntry>& host) {
  SandboxLayout layout;
  std::vector<std::string> refused;
  for (const HostEntry& entry : host) {
    SandboxEntry shown;
    shown.name = entry.name;
    shown.mode = entry.mode;
    const bool below = entry.name.find('/') != std::string::npos;
    // A top-level link such as /bin to usr/bin is made again as a link, so that it leads to the
    // sandbox's own /usr.
    if (entry.kind == HostEntry::Kind::kSymlink && !below) {
      shown.shown = SandboxEntry::Shown::kSymlink;
      shown.target = entry.target;
    } else if (entry.kind != HostEntry::Kind::kDirectory || entry.name == "sys") {
      shown.shown = SandboxEntry::Shown::kLeftOut;
    } else if (entry.name == "dev" || entry.name == "proc") {
      shown.shown = SandboxEntry::Shown::kOwn;
    } else if (Among(kHidden, entry.name)) {
      shown.shown = SandboxEntry::Shown::kHidden;
    } else if (!entry.mountsInside.empty()) {
      // An overlay made by an unprivileged user cannot show a directory with
      // mounts inside it: the kernel keeps what they cover from that user.
      if (Among(kNeeded, entry.name)) {
        // Gathered rather than thrown at once, so that one message names each directory in the
        // way.
        refused.push_back("/" + entry.name + " (which holds " + Joined(entry.mountsInside, ", ") + ")");
        continue;
      }
      shown.shown = SandboxEntry::Shown::kHidden;
      shown.why = "holds other mounts";
    } else {
      shown.shown = SandboxEntry::Shown::kLayered;
    }
    layout.entries.push_back(shown);
  }
  if (!refused.empty()) {
    layout.refusal = "the dry run's sandbox can neither show " + Joined(refused, " nor ") +
                     " through an overlay, since an overlay made by an unprivileged user cannot show a "
                     "directory with mounts inside it, nor leave it out, since the installer needs it; run the "
                     "dry run where that directory holds no mounts of its own (on the host rather than in a "
                     "container, or with the mount undone), or " + kNoSandbox;
  }
  return layout;
}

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

fs::path RequireBwrap() {
  const fs::path bwrap = FindOnPath("bwrap");
  if (bwrap.empty()) {
    throw PackError(std::string("the dry run runs the installer in a sandbox, and bubblewrap "
                                "(bwrap) is not on PATH; install bubblewrap (the Debian package bubblewrap), "
                                "or ") +
                    kNoSandbox);
  }
  RequireBwrapVersion(bwrap);
  return bwrap;
}

// Finds a layout that works on this host and returns the command prefix with what WritesOutside
// needs later. The full layout is tried first, and the search for a lesser one starts only if that
// fails.
SandboxPlan PlanSandbox(const fs::path& bwrap, const fs::path& product, const fs::path& layerRoot,
                        const SandboxNeeds& needs) {
  SandboxLayout layout = LayOutSandbox(ReadHostRoot());
  if (!layout.refusal.empty()) throw PackError(layout.refusal);
  std::string problem = Problem(Command(bwrap, layout, product, needs, layerRoot));
  if (!problem.empty()) {
    // A file system that overlays do not stack on: what the installer needs
    // is tried with every other directory shown empty, then each of those
    // alone beside it; one that fails stays empty.
    SandboxLayout base = layout;
    for (SandboxEntry& entry : base.entries) {
      if (entry.shown == SandboxEntry::Shown::kLayered && !Among(kNeeded, entry.name)) {
        entry.shown = SandboxEntry::Shown::kHidden;
      }
    }
    // A new attempt starts from clean folders, since the last one has left its own in the work
    // directories.
    RemoveLayers(layerRoot);
    problem = Problem(Command(bwrap, base, product, needs, layerRoot));
    // Say usr, opt and srv are layered and srv's file system does not stack. The base with usr
    // alone works; opt beside it works and stays layered; srv fails and becomes hidden, with the
    // reason. If the base itself fails, problem is not empty, the loop is skipped and the error
    // below is thrown.
    for (std::size_t i = 0; problem.empty() && i < layout.entries.size(); ++i) {
      SandboxEntry& entry = layout.entries[i];
      if (entry.shown != SandboxEntry::Shown::kLayered || Among(kNeeded, entry.name)) continue;
      SandboxLayout tried = base;
      // The index fits both lists, because base is a copy of layout with the same entries in the
      // same order.
      tried.entries[i].shown = SandboxEntry::Shown::kLayered;
      RemoveLayers(layerRoot);
      if (Problem(Command(bwrap, tried, product, needs, layerRoot)).empty()) continue;
      entry.shown = SandboxEntry::Shown::kHidden;
      entry.why = "cannot be shown through an overlay here";
    }
  }
  if (!problem.empty()) {
    throw PackError("the dry run's sandbox cannot be set up here (bubblewrap says: " + ShownName(problem) +
                    "); install bubblewrap 0." + std::to_string(kLeastBwrapMinor) +
                    " or later, allow unprivileged user namespaces, and keep " + Joined(NeededShown(layout), " ") +
                    " on a file system overlays stack on (ext4, xfs, btrfs, tmpfs), or " + kNoSandbox);
  }
  // Clears what the trials left, so that it is not taken for the installer's writes. Command then
  // makes the folders afresh, and LayersOf gives them the same numbers for WritesOutside.
  RemoveLayers(layerRoot);
  SandboxPlan plan;
  plan.layers = layerRoot;
  plan.prefix = Command(bwrap, layout, product, needs, layerRoot);
  plan.layerFolders = LayersOf(layout, layerRoot);
  plan.runtimeFolders = needs.runtimeFolders;
  plan.bound = {product};
  plan.bound.insert(plan.bound.end(), needs.writable.begin(), needs.writable.end());
  std::vector<std::string> hidden;
  for (const SandboxEntry& entry : layout.entries) {
    if (entry.shown != SandboxEntry::Shown::kHidden) continue;
    // Hidden directories join the bound ones because bwrap may have to make their mount points as
    // well: with /var shown empty, a folder tmp appears in its layer for /var/tmp.
    plan.bound.push_back(fs::path("/") / entry.name);
    hidden.push_back("/" + entry.name + (entry.why.empty() ? "" : " (it " + entry.why + ")"));
  }
  plan.description = "sandbox: the host's file system read-only but for the scratch directory, no "
                     "network, namespaces of its own, no host socket; " +
                     Joined(hidden, ", ") + " shown empty; writes outside land in a throw-away layer";
  return plan;
}

// Turns each path in a layer back into the host path it stands for: with /etc as the layer's host,
// passwd in its upper folder is reported as /etc/passwd. An empty result means that nothing was
// found written outside.
std::vector<std::string> WritesOutside(const SandboxPlan& plan) {
  std::vector<std::string> writes;
  for (const SandboxLayer& layer : plan.layerFolders) {
    std::error_code error;
    fs::recursive_directory_iterator walk(layer.upper, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      struct stat info {};
      if (lstat(walk->path().c_str(), &info) != 0) continue;
      const fs::path host = layer.host / walk->path().lexically_relative(layer.upper);
      // Writes in the runtime folders are expected and not reported; the folder itself is covered
      // too, since InFolder counts it as inside.
      if (std::any_of(plan.runtimeFolders.begin(), plan.runtimeFolders.end(),
                      [&](const fs::path& folder) { return InFolder(host, folder); })) {
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        // A folder in the layer is one made, or one a file below was written
        // in; one on the way to a folder bound inside is bwrap's.
        if (fs::is_empty(walk->path(), error) && !OnTheWayTo(host, plan.bound)) {
          writes.push_back(ShownName(host.string()) + " (a directory)");
        }
        continue;
      }
      // A removal is a character device 0/0 in the layer.
      const bool removed = S_ISCHR(info.st_mode) && info.st_rdev == makedev(0, 0);
      writes.push_back(ShownName(host.string()) + (removed ? " (removed)" : ""));
    }
  }
  // A directory walk has no fixed order; sorted, the same writes give the same report.
  std::sort(writes.begin(), writes.end());
  return writes;
}

}  // namespace qel::pack
