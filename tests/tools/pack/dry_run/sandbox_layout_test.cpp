// How the host's top-level directories appear in the dry run's sandbox:
// the ones that hold users' files and sockets, and every one with mounts
// inside, empty; what the installer needs as it is, or the dry run refused;
// and the host's mount table read as the layout needs it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pack/dry_run/sandbox.h"
#include "support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using pack::HostEntry;
using pack::SandboxEntry;
using Shown = SandboxEntry::Shown;

HostEntry Directory(const std::string& name, std::vector<std::string> mounts = {}) {
  return {name, HostEntry::Kind::kDirectory, "", 0755, std::move(mounts)};
}

struct LayoutCase {
  const char* name;
  std::vector<HostEntry> host;
  std::vector<std::pair<std::string, Shown>> shown;  // as each of the named entries appears
  std::vector<std::string> refusal;                  // what the refusal names; empty: none
};

const LayoutCase kLayouts[] = {
    {"UsersFilesAndSocketsAreShownEmpty",
     {Directory("home"), Directory("root"), Directory("run"), Directory("tmp"), Directory("usr"), Directory("var"),
      Directory("var/tmp")},
     {{"home", Shown::kHidden},
      {"root", Shown::kHidden},
      {"run", Shown::kHidden},
      {"tmp", Shown::kHidden},
      {"var/tmp", Shown::kHidden},
      {"usr", Shown::kLayered},
      {"var", Shown::kLayered}},
     {}},
    // The fault of the old sandbox: a directory with mounts inside was bound
    // as it is, and a socket in it could be connected to.
    {"ADirectoryWithMountsInsideIsShownEmpty",
     {Directory("mnt", {"/mnt/usb"}), Directory("srv", {"/srv/a b", "/srv/data"}), Directory("opt")},
     {{"mnt", Shown::kHidden}, {"srv", Shown::kHidden}, {"opt", Shown::kLayered}},
     {}},
    {"AHiddenDirectoryMayHoldMounts",
     {Directory("tmp", {"/tmp/fuse"}), Directory("run", {"/run/user/1000"}), Directory("home", {"/home/alice"})},
     {{"tmp", Shown::kHidden}, {"run", Shown::kHidden}, {"home", Shown::kHidden}},
     {}},
    // As in a container, where /etc/hosts is a mount of its own.
    {"ANeededDirectoryWithMountsInsideIsRefused",
     {Directory("etc", {"/etc/hosts", "/etc/resolv.conf"}), Directory("usr", {"/usr/local"}), Directory("mnt", {"/mnt/x"})},
     {},
     {"/etc (which holds /etc/hosts, /etc/resolv.conf)", "/usr (which holds /usr/local)", "--no-sandbox"}},
    {"LinksAreKeptFilesAndSysLeftOutDevAndProcItsOwn",
     {{"bin", HostEntry::Kind::kSymlink, "usr/bin", 0777, {}},
      {"container.json", HostEntry::Kind::kOther, "", 0644, {}},
      Directory("sys", {"/sys/fs/cgroup"}),
      Directory("dev", {"/dev/pts", "/dev/shm"}),
      Directory("proc", {"/proc/sys/fs/binfmt_misc"})},
     {{"bin", Shown::kSymlink},
      {"container.json", Shown::kLeftOut},
      {"sys", Shown::kLeftOut},
      {"dev", Shown::kOwn},
      {"proc", Shown::kOwn}},
     {}},
};

class SandboxLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SandboxLayoutTest, ShowsEachDirectoryAsItMayBeShown) {
  const pack::SandboxLayout layout = pack::LayOutSandbox(GetParam().host);

  for (const auto& expected : GetParam().shown) {
    const std::string& name = expected.first;
    const auto entry = std::find_if(layout.entries.begin(), layout.entries.end(),
                                    [&name](const SandboxEntry& e) { return e.name == name; });
    ASSERT_NE(entry, layout.entries.end()) << name;
    EXPECT_EQ(entry->shown, expected.second) << name;
    if (expected.second == Shown::kSymlink) {
      EXPECT_EQ(entry->target, "usr/bin");
    }
  }
  if (GetParam().refusal.empty()) {
    EXPECT_EQ(layout.refusal, "");
  }
  for (const std::string& named : GetParam().refusal) {
    EXPECT_NE(layout.refusal.find(named), std::string::npos) << named << "\n" << layout.refusal;
  }
}

INSTANTIATE_TEST_SUITE_P(Sandbox, SandboxLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& tried) { return std::string(tried.param.name); });

// A mount inside /tmp, made in a mount namespace of the test's own, with a
// blank in its name as the mount table escapes it.
TEST(HostRootTest, AMountInsideADirectoryIsNamedWithIt) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of the test's own needs the superuser";
  const ScratchDir scratch;
  const fs::path point = scratch.path() / "with blank";
  fs::create_directory(point);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("qel-test", point.c_str(), "tmpfs", 0, "size=1m") != 0) {
      _exit(2);
    }
    for (const HostEntry& entry : pack::ReadHostRoot()) {
      if (entry.name != "tmp") continue;
      for (const std::string& inside : entry.mountsInside) {
        const std::string line = inside + "\n";
        if (write(ends[1], line.data(), line.size()) < 0) _exit(3);
      }
    }
    _exit(0);
  }
  close(ends[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the mount could not be made";
  EXPECT_NE(said.find(point.string() + "\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace qel::test
