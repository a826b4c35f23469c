// The confinement of a dry run: the installer sees the host's whole file
// system, but cannot change it. Every top-level directory is an overlay
// whose writes land in a layer inside the dry run's scratch directory, the
// product directory alone is the real one, and the installer has its own
// user, process, IPC, network (none), host-name and cgroup namespaces.
// bubblewrap (bwrap) sets it up; what lies in the layers afterwards is what
// the installer wrote outside its scratch directory, and the host's files
// stayed as they were.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qel::pack {

struct SandboxPlan {
  // The command line that runs a program inside, up to and with "--"; the
  // program's own words follow. Empty when the run is not confined.
  std::vector<std::string> prefix;
  std::filesystem::path layers;  // the writable layers, one folder a top-level directory
  bool seesWrites = false;       // writes outside land in the layers (else they fail)
  std::string description;       // one line for the dry run's steps
  // Host folders whose writes are the run-time's own, not the program's.
  std::vector<std::filesystem::path> runtimeFolders;
};

// What a confined program needs beside the product directory: folders of
// the scratch directory it may write, and host folders where what runs it
// (Wine, for a Windows program) keeps files of its own; what lands in those
// goes to the layer like any write outside, but is not named as one.
struct SandboxNeeds {
  std::vector<std::filesystem::path> writable;
  std::vector<std::filesystem::path> runtimeFolders;
};

// The confinement of a run in product (its scratch directory; layers go
// into layerRoot). Throws PackError, saying why and naming --no-sandbox,
// when bubblewrap is missing or cannot confine a program here.
SandboxPlan PlanSandbox(const std::filesystem::path& product, const std::filesystem::path& layerRoot,
                        const SandboxNeeds& needs = {});

// The executable program's path in PATH (or the usual places when PATH is
// unset); empty when there is none.
std::filesystem::path FindOnPath(const std::string& program);

// Removes the layers whatever their folders' permissions.
void RemoveLayers(const std::filesystem::path& layers);

// What the confined program wrote outside product: one line a file,
// created, changed or removed, by its host path.
std::vector<std::string> WritesOutside(const SandboxPlan& plan);

}  // namespace qel::pack
