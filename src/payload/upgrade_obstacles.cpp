// What would stop the container's records halfway, found before the first
// of them is written: each record's folders and file looked at as the
// extraction will meet them.
#include <map>
#include <string>

#include "core/dos_text.h"
#include "core/upgrade_room.h"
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
// the upgrade makes is its own and may be written, and what goes into it is
// new; one in the way is named once, and what lies below it is not looked at
// again. Each name is looked at once, for its obstacles and for the room its
// write takes.
class Proof {
 public:
  explicit Proof(std::int64_t blockBytes) : blockBytes_(blockBytes) {}

  void Place(const std::string& name, std::int64_t length) {
    std::size_t at = name.find('\\');
    std::string parent;  // "" for the product directory
    bool placeable = true;
    while (at != std::string::npos && placeable) {
      const std::string folder = name.substr(0, at);
      placeable = ProveFolder(folder, parent);
      parent = folder;
      at = name.find('\\', at + 1);
    }
    const std::int64_t old = placeable ? ProveFile(name, parent) : 0;
    writes_.push_back({length, old});
    written_[ToLowerDos(name)] = length;
  }

  ContainerProof Finish() {
    writes_.push_back({blockBytes_, 0});  // the version file
    return {PeakRoomBytes(writes_, blockBytes_), std::move(obstacles_)};
  }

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
      writes_.push_back({blockBytes_, 0});
      if (!parentMade && !Writable(parent)) state = FolderState::kInTheWay;
    } else if (look.kind == EntryKind::kFile) {
      obstacles_.push_back(Make(ObstacleKind::kFileWhereFolderGoes, folder));
      state = FolderState::kInTheWay;
    } else if (look.kind == EntryKind::kOther) {
      obstacles_.push_back(Make(ObstacleKind::kSpecialFileInTheWay, folder));
      state = FolderState::kInTheWay;
    }
    folders_[key] = state;
    return state != FolderState::kInTheWay;
  }

  // The bytes the file at name holds now, which its write frees again.
  std::int64_t ProveFile(const std::string& name, const std::string& folder) {
    // A second record of one name replaces what the first wrote.
    if (const auto before = written_.find(ToLowerDos(name)); before != written_.end()) return before->second;
    if (!folder.empty() && folders_[ToLowerDos(folder)] == FolderState::kMade) return 0;  // all new in a new folder
    const NameLook look = LookAtName(name);
    if (look.kind == EntryKind::kDirectory) {
      obstacles_.push_back(Make(ObstacleKind::kFolderWhereFileGoes, name));
      return 0;
    }
    // A pipe or device at a file's name is refused by the writes, a link replaced.
    if (look.kind == EntryKind::kOther && !look.link) {
      obstacles_.push_back(Make(ObstacleKind::kSpecialFileInTheWay, name));
      return 0;
    }
    if (!Writable(folder) || look.kind != EntryKind::kFile || look.link) return 0;
    switch (look.refusal) {
      case ReplaceRefusal::kNone: break;
      case ReplaceRefusal::kReadOnly: obstacles_.push_back(Make(ObstacleKind::kReadOnlyFile, name)); break;
      case ReplaceRefusal::kImmutable: obstacles_.push_back(Make(ObstacleKind::kImmutableFile, name)); break;
      case ReplaceRefusal::kNotWritable: obstacles_.push_back(Make(ObstacleKind::kFileNotWritable, name)); break;
      case ReplaceRefusal::kInUse: obstacles_.push_back(Make(ObstacleKind::kFileInUse, name)); break;
    }
    return look.bytes;
  }

  // Whether new entries may be made in the existing folder ("" for the
  // product directory); an unwritable one is named once.
  bool Writable(const std::string& folder) {
    const std::string key = ToLowerDos(folder);
    if (const auto known = writable_.find(key); known != writable_.end()) return known->second;
    const bool writable = CanMakeEntriesIn(folder);
    writable_[key] = writable;
    if (!writable) obstacles_.push_back(Make(ObstacleKind::kFolderNotWritable, folder));
    return writable;
  }

  std::int64_t blockBytes_;
  std::vector<PlannedWrite> writes_;
  std::vector<Obstacle> obstacles_;
  std::map<std::string, FolderState> folders_;
  std::map<std::string, bool> writable_;
  std::map<std::string, std::int64_t> written_;
};

}  // namespace

ContainerProof ProveContainer(std::string_view containerName, std::int64_t blockBytes) {
  Proof proof(blockBytes);
  for (const RecordEntry& record : ContainerRecords(containerName)) proof.Place(record.name, record.length);
  return proof.Finish();
}

std::vector<PlannedRecord> ContainerPlan(std::string_view containerName) {
  std::vector<PlannedRecord> plan;
  for (const RecordEntry& record : ContainerRecords(containerName)) plan.push_back({record.name, record.length});
  return plan;
}

ContainerProof ProveRecords(const std::vector<PlannedRecord>& records, std::int64_t blockBytes) {
  Proof proof(blockBytes);
  for (const PlannedRecord& record : records) proof.Place(record.name, record.length);
  return proof.Finish();
}

std::vector<Obstacle> ContainerObstacles(std::string_view containerName) {
  return ProveContainer(containerName).obstacles;
}

std::int64_t ContainerPlacementNeedBytes(std::string_view containerName, std::int64_t blockBytes) {
  return ProveContainer(containerName, blockBytes).needBytes;
}

}  // namespace qel
