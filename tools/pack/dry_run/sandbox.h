// The confinement of a dry run, set up by bubblewrap (bwrap) inside the dry
// run's room (pack/dry_run/room.h). The installer has its own user, mount,
// process, IPC, network (none), host-name and cgroup namespaces. Of the
// host's file system it sees each top-level directory through an overlay
// whose writes land in a layer in the room: the host's files as they are,
// read-only, for the directories it may need, and an empty directory for
// the ones that hold the host's users and its sockets (/root, /home, /run,
// /tmp, /var/tmp) and for every one that holds mounts of its own, which an
// overlay cannot show there. A Unix socket seen through an overlay cannot be
// connected to, so no host socket is reachable; /dev and /proc are the
// sandbox's own, /sys is not shown. What lies in the layers afterwards is
// what the installer wrote outside its scratch directory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qel::pack {

// A top-level entry of the host's file system.
struct HostEntry {
  enum class Kind { kDirectory, kSymlink, kOther };
  std::string name;  // "usr"
  Kind kind = Kind::kOther;
  std::string target;                     // a symbolic link's
  mode_t mode = 0755;                     // a directory's permission bits
  std::vector<std::string> mountsInside;  // mount points below it: "/mnt/usb"
};

// The host's top-level entries, and the mounts below each from this
// process's mount table; the one directory below the top level that is
// hidden (var/tmp) is given as an entry of its own when it is a directory.
std::vector<HostEntry> ReadHostRoot();

// How a top-level entry appears inside.
struct SandboxEntry {
  enum class Shown {
    kLayered,  // the host's directory read-only, writes in a layer
    kHidden,   // an empty directory, writes in a layer
    kOwn,      // the sandbox's own /dev or /proc
    kSymlink,  // the host's symbolic link
    kLeftOut,  // not there at all (a file, a socket, /sys)
  };
  std::string name;  // "usr", or "var/tmp"
  Shown shown = Shown::kLeftOut;
  std::string target;  // a symbolic link's
  mode_t mode = 0755;
  std::string why;  // for a hidden one that would be layered: the mounts it holds
};

struct SandboxLayout {
  std::vector<SandboxEntry> entries;  // parents before what lies below them
  // Non-empty: the directories that can neither be layered nor hidden, with
  // the reason and what to do; the dry run is refused.
  std::string refusal;
};

// The layout for a host: pure, so that each rule can be tried on any host.
SandboxLayout LayOutSandbox(const std::vector<HostEntry>& host);

// A directory shown through an overlay, and the folders of its layer.
struct SandboxLayer {
  std::filesystem::path host;  // "/usr"
  std::filesystem::path upper;
  std::filesystem::path work;
};

struct SandboxPlan {
  // The command line that runs a program inside, up to and with "--"; the
  // program's own words follow. Empty when the run is not confined.
  std::vector<std::string> prefix;
  std::filesystem::path layers;  // the writable layers, one folder an entry shown
  std::vector<SandboxLayer> layerFolders;
  std::string description;       // one line for the dry run's steps
  // Host folders whose writes are the run-time's own, not the program's.
  std::vector<std::filesystem::path> runtimeFolders;
  // Folders bound inside, whose mount points the layers hold.
  std::vector<std::filesystem::path> bound;
};

// What a confined program needs beside the product directory: folders of
// the scratch directory it may write, and host folders where what runs it
// (Wine, for a Windows program) keeps files of its own; what lands in those
// goes to the layer like any write outside, but is not named as one.
struct SandboxNeeds {
  std::vector<std::filesystem::path> writable;
  std::vector<std::filesystem::path> runtimeFolders;
};

// The oldest bubblewrap the sandbox works with: its overlays came in 0.11.
inline constexpr int kLeastBwrapMinor = 11;

// bubblewrap as the caller finds it on PATH, of a version the sandbox works
// with; found before the room, whose user may see less. Throws PackError,
// saying what to do, when it is missing or too old.
std::filesystem::path RequireBwrap();

// The confinement of a run in product (its scratch directory; layers go
// into layerRoot) by bwrap, to be started inside the dry run's room. Throws
// PackError, saying why and what to do, when a directory can neither be
// layered nor hidden, or when the sandbox cannot be set up here.
SandboxPlan PlanSandbox(const std::filesystem::path& bwrap, const std::filesystem::path& product,
                        const std::filesystem::path& layerRoot, const SandboxNeeds& needs = {});

// The executable program's path in PATH (or the usual places when PATH is
// unset); empty when there is none.
std::filesystem::path FindOnPath(const std::string& program);

// Removes the layers whatever their folders' permissions.
void RemoveLayers(const std::filesystem::path& layers);

// What the confined program wrote outside product: one line a file,
// created, changed or removed, by its host path (escaped for the terminal).
std::vector<std::string> WritesOutside(const SandboxPlan& plan);

}  // namespace qel::pack
