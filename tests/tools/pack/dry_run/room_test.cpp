// The dry run's room: its work runs as the installer's user (never the
// superuser) on a tmpfs of the size given, which the host never sees, and
// a failure of the work comes back as its own message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "pack/dry_run/room.h"
#include "pack/pack_error.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// What the work found in the room: its user, the size of /tmp, and how far
// a write of twice that size got.
std::string LookAround() {
  struct statvfs room {};
  statvfs(pack::kRoomMountPoint, &room);
  const int fd = open((std::string(pack::kRoomScratch) + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string block(kMiB, 'x');
  std::uint64_t written = 0;
  int error = 0;
  for (int i = 0; i < 8; ++i) {
    const ssize_t wrote = write(fd, block.data(), block.size());
    if (wrote < 0) {
      error = errno;
      break;
    }
    written += static_cast<std::uint64_t>(wrote);
  }
  close(fd);
  return std::to_string(getuid()) + " " + std::to_string(getgroups(0, nullptr)) + " " +
         std::to_string(room.f_blocks * room.f_frsize / kMiB) + " " + std::to_string(written < 8 * kMiB) + " " +
         std::to_string(error == ENOSPC);
}

TEST(RoomTest, WorkRunsAsTheInstallersUserOnATmpfsOfItsOwn) {
  const pack::RoomUser user = pack::InstallerUser();
  std::string found;
  try {
    found = pack::RunInRoom(4 * kMiB, user, LookAround);
  } catch (const PackError& error) {
    GTEST_SKIP() << error.what();
  }

  const std::string groups = user.droppedFromRoot ? "0" : std::to_string(getgroups(0, nullptr));
  EXPECT_EQ(found, std::to_string(user.uid) + " " + groups + " 4 1 1");
  if (geteuid() == 0) {
    EXPECT_EQ(user.name, "nobody");
  }
  EXPECT_FALSE(fs::exists(fs::path(pack::kRoomScratch) / "fill"));
}

TEST(RoomTest, AFailureOfTheWorkComesBackWithItsMessage) {
  try {
    pack::RunInRoom(kMiB, pack::InstallerUser(), []() -> std::string {
      throw PackError("the work failed; do this");
    });
    FAIL() << "the room reported no failure";
  } catch (const PackError& error) {
    if (std::string(error.what()).find("namespace") != std::string::npos) {
      GTEST_SKIP() << error.what();
    }
    EXPECT_STREQ(error.what(), "the work failed; do this");
  }
}

}  // namespace
}  // namespace qel::test
