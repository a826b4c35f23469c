// The dry run's room: a process of its own in which the confined part of a
// dry run takes place. It runs as the user the installer runs as (the
// caller; the superuser drops to "nobody" and leaves every group behind), in
// a user and a mount namespace of its own, where /tmp is a tmpfs of a
// bounded size that no other process sees, and the scratch directory lies in
// it. Whatever the installer writes, in the scratch directory or in the
// sandbox's layers, lands there and goes with the room: nothing of a dry run
// is ever written to the host's disk, and a killed one leaves nothing behind.
// /tmp is the one place every user may reach whatever TMPDIR says.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace qel::pack {

// The host user a confined installer runs as.
struct RoomUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;          // for the dry run's steps: "nobody", or the caller's name
  bool droppedFromRoot = false;
};

// The caller, or "nobody" (65534 where the host has no such user) for the
// superuser, whose files the installer must not read or change.
RoomUser InstallerUser();

// The room's mount point, and the scratch directory in it.
inline constexpr const char* kRoomMountPoint = "/tmp";
inline constexpr const char* kRoomScratch = "/tmp/upgr62-dry-run";

// Runs work in a room of at most bytes, with kRoomScratch made and empty,
// and returns what work returned. Throws PackError, saying why and what to
// do, when the room cannot be set up; a PackError of work is thrown again
// here with its message.
std::string RunInRoom(std::uint64_t bytes, const RoomUser& user, const std::function<std::string()>& work);

}  // namespace qel::pack
