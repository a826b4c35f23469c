// upgr62-pack try: the real installer of this build run in a scratch QEL
// 6.2 on a pseudo-terminal, in a sandbox; hangs, writes outside, a missing
// sandbox or Wine and a replaced extractor are named, and nothing is left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "pack/dry_run/installer_limits.h"
#include "tools/pack/commands/pack_fixture.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// The real installer of this build, run by "upgr62-pack try" on a
// pseudo-terminal. TMPDIR points into the test's scratch directory, so that
// a scratch directory left behind would be seen.
class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    oldTmpdir_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    fs::create_directory("tmp");
    setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (oldTmpdir_) {
      setenv("TMPDIR", oldTmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  void BuildDemo() {
    const ProcessResult built =
        Pack({"build", "--allow-placeholder", "--program", KitProgram("upgr62").string(), "--extractor",
              KitProgram("pkunzip.exe").string(), "--plus",
              (fs::path(QEL_SOURCE_DIR) / "demo" / "plus").string(), "--output", "upgr62.exe"});
    ASSERT_EQ(built.status, 0) << built.err;
  }
  ScratchDir scratch_;
  std::optional<std::string> oldTmpdir_;
};

TEST_F(DryRunTest, TheDemoEditionUpgradesAScratchInstallation) {
  BuildDemo();

  const ProcessResult tried = Pack({"try", "--timeout=60", "upgr62.exe"});

  EXPECT_EQ(tried.status, 0) << tried.out << tried.err;
  EXPECT_NE(tried.out.find("final message: pressed a key"), std::string::npos) << tried.out;
  EXPECT_NE(tried.out.find("6 plus files arrived whole"), std::string::npos) << tried.out;
  EXPECT_NE(tried.out.find("the installer ended saying:\n    Your QEL was upgraded to the plus version."),
            std::string::npos)
      << tried.out;
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// A damaged copy: the installer's own words come before what is missing;
// a file that is no installer is named as such, and never run.
TEST_F(DryRunTest, ADamagedInstallerIsReportedInItsOwnWords) {
  BuildDemo();
  std::string damaged = ReadHostFile("upgr62.exe");
  damaged[damaged.size() - 100] = static_cast<char>(damaged[damaged.size() - 100] ^ 1);
  WriteHostFile("upgr62.exe", damaged);

  const ProcessResult tried = Pack({"try", "--timeout", "60", "upgr62.exe"});

  EXPECT_EQ(tried.status, 1) << tried.out;
  const std::size_t said = tried.err.find("  the installer ended saying:\n    upgr62.exe is damaged: get a fresh copy\n");
  EXPECT_NE(said, std::string::npos) << tried.err;
  EXPECT_LT(said, tried.err.find("the plus file qel.mgm did not arrive")) << tried.err;

  WriteHostFile("notes.txt", std::string(4096, 'n'));
  const ProcessResult notInstaller = Pack({"try", "notes.txt"});
  EXPECT_EQ(notInstaller.status, 1);
  EXPECT_EQ(notInstaller.err,
            "upgr62-pack try: \"notes.txt\" carries no installer's identity mark: it is not an installer of this "
            "kit.\n");
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// A customer's directory copied into the dry run: its own files come
// along, and what stands in the plus edition's way stops the upgrade before
// it writes a product file, as it would at the customer's.
TEST_F(DryRunTest, ACustomersInstallationIsCopiedAndWhatStandsInTheWayShows) {
  BuildDemo();
  fs::create_directories("customer/data");
  WriteHostFile("customer/qel.exe", "old program");
  WriteHostFile("customer/notes.txt", "the customer's own");
  ASSERT_EQ(std::system("ln -s notes.txt customer/link.txt && mkfifo customer/pipe"), 0);

  const ProcessResult fine = Pack({"try", "--timeout=60", "--installation", "customer", "upgr62.exe"});
  EXPECT_EQ(fine.status, 0) << fine.out << fine.err;
  EXPECT_NE(fine.out.find("a copy of the installation (5 entries)"), std::string::npos) << fine.out;

  fs::create_directory("customer/qel.hlp");  // the plus edition has a file of that name
  const ProcessResult blocked = Pack({"try", "--timeout=60", "--installation", "customer", "upgr62.exe"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("the installer exited with status 1"), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.err.find("the installer showed its failure message"), std::string::npos) << blocked.err;
  // The closing lines name what stood in the way, as the customer reads them.
  EXPECT_NE(blocked.err.find("the installer ended saying:"), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.err.find("qel.hlp is a folder where the upgrade puts a file"), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.err.find("Run it without --installation"), std::string::npos) << blocked.err;
  EXPECT_EQ(blocked.err.find("Build the installer again"), std::string::npos) << blocked.err;
  EXPECT_TRUE(fs::is_empty("tmp"));

  const ProcessResult missing = Pack({"try", "--installation", "nowhere", "upgr62.exe"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("is no folder: name the QEL 6.2 directory to copy"), std::string::npos) << missing.err;
}

TEST_F(DryRunTest, AnInstallerThatHangsIsEndedAtTheTimeout) {
  WriteHostFile("hanging", StandInInstallerProgram("#!/bin/sh\nsleep 60\nexit 0\n"));
  fs::permissions("hanging", fs::perms::owner_all);
  ASSERT_EQ(Pack({"build", "--allow-placeholder", "--program", "hanging", "--extractor", KitProgram("pkunzip.exe").string(),
                  "--plus", (fs::path(QEL_SOURCE_DIR) / "demo" / "plus").string(), "--output",
                  "upgr62.exe"})
                .status,
            0);

  const ProcessResult tried = Pack({"try", "--timeout=1", "upgr62.exe"});

  EXPECT_EQ(tried.status, 1);
  EXPECT_NE(tried.err.find("timed out after 1 s: the installer was stopped; give a longer --timeout"),
            std::string::npos)
      << tried.err;
  // What the stopped installer had not done yet is no news.
  EXPECT_EQ(tried.err.find("did not arrive"), std::string::npos) << tried.err;
  EXPECT_EQ(tried.err.find("Build the installer again"), std::string::npos) << tried.err;
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(DryRunTest, WithoutASandboxTheDryRunIsRefusedUnlessNoSandboxIsGiven) {
  BuildDemo();
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  setenv("PATH", (scratch_.path() / "no-programs-here").c_str(), 1);  // no bwrap to find
  const ProcessResult refused = Pack({"try", "upgr62.exe"});
  const ProcessResult unconfined = Pack({"try", "--no-sandbox", "upgr62.exe"});
  setenv("PATH", savedPath.c_str(), 1);

  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("bubblewrap (bwrap) is not on PATH; install bubblewrap"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("or give --no-sandbox"), std::string::npos) << refused.err;
  EXPECT_EQ(unconfined.status, 0) << unconfined.err;
  EXPECT_NE(unconfined.out.find("no sandbox: the installer ran as this user"), std::string::npos)
      << unconfined.out;
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// The bubblewrap of Debian 12's release, 0.8, has no overlays: the dry run
// names the version it needs and where to get it.
TEST_F(DryRunTest, ABubblewrapWithoutOverlaysIsRefusedNamingTheVersionNeeded) {
  BuildDemo();
  fs::create_directory("old-bwrap");
  WriteHostFile("old-bwrap/bwrap", "#!/bin/sh\necho bubblewrap 0.8.0\n");
  fs::permissions("old-bwrap/bwrap", fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  setenv("PATH", (scratch_.path() / "old-bwrap").c_str(), 1);
  const ProcessResult refused = Pack({"try", "upgr62.exe"});
  setenv("PATH", savedPath.c_str(), 1);

  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the dry run's sandbox needs bubblewrap 0.11 or later, for its overlays, and " +
                             (scratch_.path() / "old-bwrap" / "bwrap").string() + " is 0.8"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("Debian 12 has 0.12 in its security updates"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("or give --no-sandbox"), std::string::npos) << refused.err;
}

// A Windows installer runs under Wine; without it the dry run says so and
// what to do, and leaves nothing behind.
TEST_F(DryRunTest, AWindowsInstallerWithoutWineIsRefusedNamingWine) {
  WriteHostFile("program", StandInWindowsProgram(ProgramKind::kWindowsInstaller));
  WriteHostFile("extractor", StandInWindowsProgram(ProgramKind::kWindowsExtractor));
  fs::create_directories("plus");
  WriteHostFile("plus/qel.mgm", "marker");
  ASSERT_EQ(Pack({"build", "-q", "--allow-placeholder", "--target", "windows", "--program", "program",
                  "--extractor", "extractor", "--plus", "plus", "--output", "upgr62.exe"})
                .status,
            0);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  setenv("PATH", (scratch_.path() / "no-programs-here").c_str(), 1);
  const ProcessResult refused = Pack({"try", "--no-sandbox", "upgr62.exe"});
  setenv("PATH", savedPath.c_str(), 1);

  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("\"upgr62.exe\" is a Windows installer, which the dry run starts under Wine, and "
                             "wine is not on PATH; install Wine"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(DryRunTest, AReplacedExtractorFailsNamingWhatDidNotArrive) {
  BuildDemo();
  // The records' layout holds; only the extractor's bytes are not a program.
  std::string installer = ReadHostFile("upgr62.exe");
  const std::size_t data = fs::file_size(KitProgram("upgr62")) + 124;
  const std::size_t length = fs::file_size(KitProgram("pkunzip.exe"));
  installer.replace(data, length, "#!/bin/sh\nexit 0\n" + std::string(length - 17, '#'));
  WriteHostFile("upgr62.exe", installer);

  const ProcessResult tried = Pack({"try", "--timeout", "60", "upgr62.exe"});

  EXPECT_EQ(tried.status, 1) << tried.out;
  for (const char* said :
       {"did not upgrade as it must", "the installer showed its failure message",
        "the plus file qel.mgm did not arrive", "the plus file reports/dues.rpt did not arrive",
        "qel.vrs does not hold the plus version line", "the last screen it showed:",
        "An error occurred while performing the upgrade"}) {
    EXPECT_NE(tried.err.find(said), std::string::npos) << said << "\n" << tried.err;
  }
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// The help names each limit of the installer with the value the dry run
// sets, and the rule each follows from the installer's size.
TEST(TryHelpTest, NamesEveryLimitWithItsValue) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const auto inMiB = [](std::uint64_t bytes) {
    return bytes % (1024 * kMiB) == 0 ? std::to_string(bytes / (1024 * kMiB)) + " GiB"
                                      : std::to_string(bytes / kMiB) + " MiB";
  };
  const pack::InstallerLimits bare = pack::LimitsFor(0, 0, false, 120);
  const pack::InstallerLimits wine = pack::LimitsFor(0, 0, true, 120);
  const pack::InstallerLimits installer = pack::LimitsFor(kMiB, 0, false, 120);
  const pack::InstallerLimits plus = pack::LimitsFor(0, kMiB, false, 120);

  const ProcessResult help = Pack({"try", "--help"});

  ASSERT_EQ(help.status, 0);
  for (const std::string& named :
       {std::to_string((installer.roomBytes - bare.roomBytes) / kMiB) + " x the installer's size + " +
            std::to_string((plus.roomBytes - bare.roomBytes) / kMiB) + " x its plus files'",
        "+ " + inMiB(bare.roomBytes) + ", and " + inMiB(wine.roomBytes - bare.roomBytes) + " more under Wine",
        "(the larger)\n              + " + inMiB(bare.fileBytes),
        inMiB(bare.dataBytes) + " of data, " + inMiB(bare.addressBytes) + " of address space (" +
            inMiB(wine.addressBytes) + " under",
        "processes   " + std::to_string(bare.processes) + ", threads counted", std::string("CPU time    SECONDS")}) {
    EXPECT_NE(help.out.find(named), std::string::npos) << named << "\n" << help.out;
  }
  EXPECT_EQ(pack::LimitsFor(0, 0, false, 7).cpuSeconds, 7u);
  EXPECT_EQ(plus.fileBytes - bare.fileBytes, kMiB);
  EXPECT_EQ(installer.fileBytes - bare.fileBytes, kMiB);
}

}  // namespace
}  // namespace qel::test
