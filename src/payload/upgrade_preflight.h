// What an upgrade proves before it changes anything: that the product
// directory's file system has room for the upgrade at its peak, and that
// every file of the plus edition can take its place in this directory. A
// failure found here leaves every product file as it was, so that the
// upgrade never stops halfway with the product part old and part new.
//
// All names are DOS names relative to the current directory, the product
// directory, like every name of the upgrade. None of these calls draws
// anything or writes a file; they read the installer and the container and
// look at the directory, and fail only as documented.
//
// The upgrade sequence, and any mode that runs it without screens, calls:
//   1. before the first write: UpgradePeakNeedBytes(installer) against
//      FreeBytesForUpgrade(); short of room, RoomShortfallDetail() is the
//      detail of a disk-full error (61).
//   2. once the extractor has unpacked the container, before the first
//      product file is touched: ProveContainer(container), its needBytes
//      against FreeBytesForUpgrade() again (now less what the files
//      replace), then its obstacles; each obstacle's closingLine names it
//      and what to do, RerunLine() follows them. ContainerPlacementNeedBytes
//      and ContainerObstacles are its two halves alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The most bytes the whole upgrade holds on the disk at once beyond what is
// there now: the installer's records (the extractor and the step-up file),
// the archive decoded from the step-up file, what the extractor unpacks from
// it (the container) and the files the container places, each rounded up to
// whole blocks of blockBytes, plus a margin for the file system's own
// records. Before the container is unpacked its file names are not known,
// so its files are counted at the container's size, as if none replaced an
// old one (files much smaller than a block take more: ContainerProof counts
// them exactly); a file already at a temporary's name (left by an earlier
// run) is counted as replaced. Taken from the payload itself: the records' lengths,
// and the archive's central directory, decoded from the step-up file's end.
// Where the installer or the archive cannot be read, what could be read.
std::int64_t UpgradePeakNeedBytes(std::string_view installerName, std::int64_t blockBytes = 4096);

// The bytes still needed once the container is on the disk: its files
// placed one after the other, each through a temporary beside its name,
// less the files they replace; its new folders; a margin.
std::int64_t ContainerPlacementNeedBytes(std::string_view containerName, std::int64_t blockBytes = 4096);

// What the product directory's file system lets this user still write, and
// the size of its blocks; none where the host cannot tell (the check is then
// left out and the writes find out).
struct FreeRoom {
  std::int64_t freeBytes = 0;
  std::int64_t blockBytes = 4096;
};
std::optional<FreeRoom> FreeBytesForUpgrade();

// "needs 402 MB, 201 MB are free: free some space and run upgr62.exe again"
// (the need rounded up, the free room down, so that the two never look equal).
std::string RoomShortfallDetail(std::int64_t needBytes, std::int64_t freeBytes);

enum class ObstacleKind {
  kFolderWhereFileGoes,
  kFileWhereFolderGoes,
  kSpecialFileInTheWay,  // a pipe, socket, device or a link that leads nowhere, where a folder goes
  kReadOnlyFile,
  kImmutableFile,
  kFileNotWritable,      // this user may not write the file
  kFileInUse,            // another program holds it (Windows)
  kFolderNotWritable,    // this user may not make entries in a folder the upgrade writes into
};

struct Obstacle {
  ObstacleKind kind;
  std::string name;         // the DOS name in the way (a record's name or a folder level of it), UTF-8
  std::string closingLine;  // what is in the way and what to do, for after the end
};

// Every obstacle to placing the container's records in this directory, in
// the order of the records, each named once, under the DOS rules the writes
// follow (names matched without regard to case, a linked folder followed, a
// link at a file's name replaced). Empty when every record can be placed,
// and when the container cannot be read (its extraction then reports why).
std::vector<Obstacle> ContainerObstacles(std::string_view containerName);

// Both of the container's proofs in one walk, each name looked at once:
// what the upgrade calls.
struct ContainerProof {
  std::int64_t needBytes = 0;
  std::vector<Obstacle> obstacles;
};
ContainerProof ProveContainer(std::string_view containerName, std::int64_t blockBytes = 4096);

// The same proof of records read elsewhere: a dry run reads the container it
// unpacked in a scratch directory, and proves its records here, in the
// product directory, without the container ever lying there.
struct PlannedRecord {
  std::string name;  // as the container holds it (code page 437, no leading `\`)
  std::int64_t length = 0;
};
std::vector<PlannedRecord> ContainerPlan(std::string_view containerName);
ContainerProof ProveRecords(const std::vector<PlannedRecord>& records, std::int64_t blockBytes = 4096);

// The line after the obstacles: nothing of the product changed, and a rerun
// completes the upgrade once they are gone.
std::string RerunLine();

}  // namespace qel
