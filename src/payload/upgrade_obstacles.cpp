// What would stop the container's records halfway, found before the first
// of them is written: each record's folders and file looked at as the
// extraction will meet them.
#include <map>
#include <set>
#include <string>

#include "core/dos_text.h"
#include "payload/record_walk.h"
#include "payload/upgrade_preflight.h"
#include "platform/dos_files/placement.h"

namespace qel {
namespace {

constexpr std::string_view kAgain = " and run upgr62.exe again";

std::string Shown(std::string_view dosName) { return Cp437ToUtf8(dosName); }

Obstacle Make(ObstacleKind kind, std::string_view dosName) {
  const std::string name = Shown(dosName);
  std::string line;
  switch (kind) {
    case ObstacleKind::kFolderWhereFileGoes:
      line = name + " is a folder where the upgrade puts a file: move it away" + std::string(kAgain);
      break;
    case ObstacleKind::kFileWhereFolderGoes:
      line = name + " is a file where the upgrade puts a folder: move it away" + std::string(kAgain);
      break;
    case ObstacleKind::kSpecialFileInTheWay:
      line = name + " is a link that leads nowhere, or a pipe, socket or device, where the upgrade puts a " +
             "folder: move it away" + std::string(kAgain);
      break;
    case ObstacleKind::kReadOnlyFile:
      line = name + " is read-only and the upgrade replaces it: make it writable" + std::string(kAgain);
      break;
    case ObstacleKind::kImmutableFile:
      line = name + " is marked immutable or append-only and the upgrade replaces it: clear the mark " +
             "(chattr -i -a, as the superuser)" + std::string(kAgain);
      break;
    case ObstacleKind::kFileNotWritable:
      line = name + " may not be written by this user and the upgrade replaces it: run upgr62.exe again as " +
             "its owner, or let this user write it";
      break;
    case ObstacleKind::kFileInUse:
      line = name + " is in use by another program and the upgrade replaces it: close that program" +
             std::string(kAgain);
      break;
    case ObstacleKind::kFolderNotWritable:
      line = (dosName.empty() ? std::string("The product directory") : "The folder " + name) +
             " may not be written by this user and the upgrade puts files there: let this user write it, or " +
             "run upgr62.exe again as its owner";
      break;
  }
  return {kind, name.empty() ? "." : name, line};
}

// The proof over all records, with what it learnt of each folder: a folder
// the upgrade makes is its own and may be written; one in the way is named
// once, and what lies below it is not looked at again.
class Proof {
 public:
  void Place(const std::string& name) {
    std::size_t at = name.find('\\');
    std::string parent;  // "" for the product directory
    while (at != std::string::npos) {
      const std::string folder = name.substr(0, at);
      if (!ProveFolder(folder, parent)) return;
      parent = folder;
      at = name.find('\\', at + 1);
    }
    ProveFile(name, parent);
  }

  std::vector<Obstacle> obstacles;

 private:
  enum class FolderState { kThere, kMade, kInTheWay };

  // Whether files may go into folder (parent already proven).
  bool ProveFolder(const std::string& folder, const std::string& parent) {
    const std::string key = ToLowerDos(folder);
    if (const auto known = folders_.find(key); known != folders_.end()) return known->second != FolderState::kInTheWay;
    FolderState state = FolderState::kThere;
    const bool parentMade = !parent.empty() && folders_[ToLowerDos(parent)] == FolderState::kMade;
    const NameLook look = parentMade ? NameLook{} : LookAtName(folder);
    if (look.kind == EntryKind::kNothing) {
      state = FolderState::kMade;
      if (!parentMade && !Writable(parent)) state = FolderState::kInTheWay;
    } else if (look.kind == EntryKind::kFile) {
      obstacles.push_back(Make(ObstacleKind::kFileWhereFolderGoes, folder));
      state = FolderState::kInTheWay;
    } else if (look.kind == EntryKind::kOther) {
      obstacles.push_back(Make(ObstacleKind::kSpecialFileInTheWay, folder));
      state = FolderState::kInTheWay;
    }
    folders_[key] = state;
    return state != FolderState::kInTheWay;
  }

  void ProveFile(const std::string& name, const std::string& folder) {
    if (!files_.insert(ToLowerDos(name)).second) return;  // a second record of one name
    const bool folderMade = !folder.empty() && folders_[ToLowerDos(folder)] == FolderState::kMade;
    if (folderMade) return;  // everything in a new folder is new
    const NameLook look = LookAtName(name);
    if (look.kind == EntryKind::kDirectory) {
      obstacles.push_back(Make(ObstacleKind::kFolderWhereFileGoes, name));
      return;
    }
    // A pipe or device at a file's name is refused by the writes, a link replaced.
    if (look.kind == EntryKind::kOther && !look.link) {
      obstacles.push_back(Make(ObstacleKind::kSpecialFileInTheWay, name));
      return;
    }
    if (!Writable(folder)) return;
    if (look.kind != EntryKind::kFile || look.link) return;
    switch (WhyNotReplaceable(name)) {
      case ReplaceRefusal::kNone: break;
      case ReplaceRefusal::kReadOnly: obstacles.push_back(Make(ObstacleKind::kReadOnlyFile, name)); break;
      case ReplaceRefusal::kImmutable: obstacles.push_back(Make(ObstacleKind::kImmutableFile, name)); break;
      case ReplaceRefusal::kNotWritable: obstacles.push_back(Make(ObstacleKind::kFileNotWritable, name)); break;
      case ReplaceRefusal::kInUse: obstacles.push_back(Make(ObstacleKind::kFileInUse, name)); break;
    }
  }

  // Whether new entries may be made in the existing folder ("" for the
  // product directory); an unwritable one is named once.
  bool Writable(const std::string& folder) {
    const std::string key = ToLowerDos(folder);
    if (const auto known = writable_.find(key); known != writable_.end()) return known->second;
    const bool writable = CanMakeEntriesIn(folder);
    writable_[key] = writable;
    if (!writable) obstacles.push_back(Make(ObstacleKind::kFolderNotWritable, folder));
    return writable;
  }

  std::map<std::string, FolderState> folders_;
  std::map<std::string, bool> writable_;
  std::set<std::string> files_;
};

}  // namespace

std::vector<Obstacle> ContainerObstacles(std::string_view containerName) {
  Proof proof;
  for (const RecordEntry& record : ContainerRecords(containerName)) proof.Place(record.name);
  return std::move(proof.obstacles);
}

}  // namespace qel
