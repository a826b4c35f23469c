// The whole installer in product directories as they are found in the field:
// links and pipes at the names the upgrade writes, an archive left in upper
// case by a copy from a FAT disk, a marker left by an earlier run, the
// temporaries of killed runs and user files of their names, private files,
// a version file that cannot be read or is far too large for the memory. Every run is a child in a product directory
// inside a guard directory; nothing outside the product may change, and no
// run may hang (each child has an alarm).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hostile/field_kit.h"
#include "hostile/guarded_product.h"
#include "support/case_names.h"
#include "support/leftover_temporary.h"
#include "support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

using Files = std::set<std::string>;
const Files kNothingNew;
const Files kWholeEdition = {"qel.exe", "data/currency.dat", "qel.mgm", "qel.hlp", "reports/dues.rpt",
                             "reports/monthly.rpt"};

// The number of a process that has certainly ended.
std::string EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return std::to_string(child);
}

// Temporaries the case left as a killed run leaves them, by the naming of
// the installer or of the extractor; filled by the case's preparation.
std::set<std::string> madeLeftovers;

// Leaves in product/directory a temporary of the installer or the extractor
// as a run that is killed while it writes leaves it.
void LeaveTemporary(const GuardedProduct& p, const std::string& directory, bool ofTheExtractor) {
  static constexpr posix::TemporaryNaming kInstaller{".qel-replace-", ""};
  static constexpr posix::TemporaryNaming kExtractor{".pkunzip-", ".tmp"};
  const std::string temporary = LeaveTemporaryAsAKilledRun((p.product / directory / "file").string(),
                                                           ofTheExtractor ? kExtractor : kInstaller);
  ASSERT_FALSE(temporary.empty());
  madeLeftovers.insert(fs::relative(temporary, p.product).string());
}

struct FieldCase {
  const char* label;
  // Prepares the product (and the guard beside it) before the run.
  std::function<void(const GuardedProduct&)> prepare;
  int status;
  Ending ending;
  Files newFiles;
  bool newVersionLine;
  Files goneAfter{};     // entries of the product that the run removes
  Files keptAsTheyWere{};  // entries of the product (besides the edition's) that stay untouched
  bool limitMemory = false;
  bool leftoversStay = false;  // the temporaries the case left (madeLeftovers) are kept, else removed
  std::map<std::string, unsigned> modesAfter{};  // permission bits of product entries after the run
};

using test::PrintTo;

constexpr Ending kSuccess = Ending::kSuccessBox;
constexpr Ending kFailure = Ending::kFailureBox;
constexpr Ending kReport = Ending::kErrorReport;

const std::string kDeadRun = EndedProcess();
const std::string kLiveRun = std::to_string(getpid());  // the test itself, alive through every run

const FieldCase kCases[] = {
    {"DanglingLinkAtTheArchive",
     [](const GuardedProduct& p) { fs::create_symlink(p.guard / "absent.zip", p.product / "qel62pls.zip"); }, 0,
     kSuccess, kWholeEdition, true},
    {"DanglingLinkAtTheStepUpFile",
     [](const GuardedProduct& p) { fs::create_symlink(p.guard / "absent.cod", p.product / "qel62pls.cod"); }, 0,
     kSuccess, kWholeEdition, true},
    {"SymbolicLinkAtTheArchiveToAFileOutside",
     [](const GuardedProduct& p) { fs::create_symlink(p.guard / "guard.txt", p.product / "qel62pls.zip"); }, 0,
     kSuccess, kWholeEdition, true},
    {"HardLinkAtTheArchiveToAFileOutside",
     [](const GuardedProduct& p) {
       WriteHostFile(p.guard / "linked.zip", "a file of the guard");
       fs::create_hard_link(p.guard / "linked.zip", p.product / "qel62pls.zip");
     },
     0, kSuccess, kWholeEdition, true},
    {"HardLinkAtTheContainerToAFileOutside",
     [](const GuardedProduct& p) {
       WriteHostFile(p.guard / "linked.cab", "a file of the guard");
       fs::create_hard_link(p.guard / "linked.cab", p.product / "qel62pls.cab");
     },
     0, kSuccess, kWholeEdition, true},
    {"PipeAtTheVersionFile",
     [](const GuardedProduct& p) {
       fs::remove(p.product / "qel.vrs");
       ASSERT_EQ(mkfifo((p.product / "qel.vrs").c_str(), 0644), 0);
     },
     75, kReport, kNothingNew, false, {}, {"qel.vrs"}},
    {"PipeAtTheContainer",
     [](const GuardedProduct& p) { ASSERT_EQ(mkfifo((p.product / "qel62pls.cab").c_str(), 0644), 0); }, 1,
     kFailure, kNothingNew, false, {}, {"qel62pls.cab"}},
    {"ArchiveLeftInUpperCase",
     [](const GuardedProduct& p) { WriteHostFile(p.product / "QEL62PLS.ZIP", "left by an earlier attempt"); }, 0,
     kSuccess, kWholeEdition, true, {"QEL62PLS.ZIP"}},
    {"MarkerFromBeforeAndAReadOnlyProductFile",
     [](const GuardedProduct& p) {
       WriteHostFile(p.product / "qel.mgm", "left by an earlier run");
       fs::permissions(p.product / "qel.exe", fs::perms::owner_read | fs::perms::group_read);
     },
     // The read-only qel.exe is found before the first record is written.
     1, kFailure, kNothingNew, false, {}, {"qel.mgm", "qel.exe"}},
    {"TemporariesOfKilledRunsAndUserFilesOfTheirNames",
     [](const GuardedProduct& p) {
       fs::create_directories(p.product / "data");
       // The extractor writes only the container, beside the archive; the
       // installer writes into every directory of the edition.
       LeaveTemporary(p, "", false);
       LeaveTemporary(p, "data", false);
       LeaveTemporary(p, "", true);
       // The names alone, of a run that is gone and of one that is alive:
       // files of the user's.
       for (const char* name : {".qel-replace-DEAD-1", "data/.qel-replace-DEAD-7", ".pkunzip-DEAD-2.tmp",
                                ".qel-replace-LIVE-1", ".pkunzip-LIVE-1.tmp"}) {
         std::string path = name;
         if (const auto at = path.find("DEAD"); at != std::string::npos) path.replace(at, 4, kDeadRun);
         if (const auto at = path.find("LIVE"); at != std::string::npos) path.replace(at, 4, kLiveRun);
         WriteHostFile(p.product / path, "a file of the user's");
       }
     },
     0, kSuccess, kWholeEdition, true, {},
     {".qel-replace-" + kDeadRun + "-1", "data/.qel-replace-" + kDeadRun + "-7", ".pkunzip-" + kDeadRun + "-2.tmp",
      ".qel-replace-" + kLiveRun + "-1", ".pkunzip-" + kLiveRun + "-1.tmp"}},
    // data\ is the user's folder elsewhere in the product, linked in.
    {"ALeftoverInAFolderReachedThroughALink",
     [](const GuardedProduct& p) {
       fs::rename(p.product / "data", p.product / "shared");
       fs::create_directory_symlink("shared", p.product / "data");
       LeaveTemporary(p, "shared", false);
     },
     0, kSuccess, kWholeEdition, true, {}, {"data"}, false, true},
    {"PrivateFilesKeepTheirModes",
     [](const GuardedProduct& p) {
       fs::permissions(p.product / "qel.hlp", fs::perms(0600));
       fs::permissions(p.product / "qel.exe", fs::perms(0640));
       fs::permissions(p.product / "qel.vrs", fs::perms(0600));
     },
     0, kSuccess, kWholeEdition, true, {}, {}, false, false,
     {{"qel.hlp", 0600}, {"qel.exe", 0640}, {"qel.vrs", 0600}, {"pkunzip.exe", 0755}, {"qel.mgm", 0644}}},
    {"VersionFileWithUnixLineEnds",
     [](const GuardedProduct& p) { WriteHostFile(p.product / "qel.vrs", "QEL 6.2 from a Unix editor\nmore\n"); },
     0, kSuccess, kWholeEdition, true},
    // 200 MB without a line end, under a memory limit of 160 MB.
    {"VersionFileTooLargeForTheMemory",
     [](const GuardedProduct& p) { WriteHostFile(p.product / "qel.vrs", std::string(200 << 20, 'v')); }, 7,
     kReport, kNothingNew, false, {}, {"qel.vrs"}, true},
};

class FieldDirectoryTest : public ::testing::TestWithParam<FieldCase> {
 protected:
  static void SetUpTestSuite() {
    unsetenv("COMSPEC");  // the extractor runs through the built-in command runner
    installer_ = FieldKitInstaller();
  }
  static inline fs::path installer_;
};

// What stands at each path, without reading a pipe.
std::string Entry(const fs::path& path) {
  const fs::file_status status = fs::symlink_status(path);
  if (!fs::exists(status)) return "<absent>";
  if (fs::is_fifo(status)) return "<pipe>";
  if (fs::is_symlink(status)) return "-> " + fs::read_symlink(path).string();
  return ReadHostFile(path);
}

// The entries of the guard beside the product (no case puts anything deeper).
Tree GuardEntries(const GuardedProduct& layout) {
  Tree entries;
  for (const auto& entry : fs::directory_iterator(layout.guard)) {
    if (entry.path().filename() != "product") entries[entry.path().filename()] = Entry(entry.path());
  }
  return entries;
}

TEST_P(FieldDirectoryTest, EndsAsTheRulesSayWithoutHangingOrWritingOutside) {
  ASSERT_FALSE(installer_.empty()) << "the packer could not build the installer";
  const FieldCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (c.limitMemory) GTEST_SKIP() << "the address sanitizer needs more address space than the limit gives";
#endif
  ScratchDir work;
  const GuardedProduct layout = MakeGuardedProduct(work.path(), DemoInstallation(), installer_);
  madeLeftovers.clear();
  c.prepare(layout);
  const Tree guardBefore = GuardEntries(layout);
  std::map<std::string, std::string> keptBefore;
  for (const std::string& path : c.keptAsTheyWere) keptBefore[path] = Entry(layout.product / path);

  const bool limitMemory = c.limitMemory;
  const RunOutcome outcome = RunInChild([&layout, limitMemory] {
    alarm(60);  // a run that hangs ends the child, and the case fails
    umask(022);  // the modes new files get are the cases' own
    if (limitMemory) {
      const struct rlimit memory = {160u << 20, 160u << 20};
      setrlimit(RLIMIT_AS, &memory);
    }
    return RunUpgradeIn(layout.product);
  });

  EXPECT_EQ(outcome.status, c.status) << outcome.report;
  EXPECT_EQ(EndingName(outcome.ending), std::string(EndingName(c.ending)));
  EXPECT_EQ(GuardEntries(layout), guardBefore) << "the guard beside the product changed";

  std::set<std::string> atNew;
  for (const auto& [path, content] : DemoPlusEdition()) {
    if (Entry(layout.product / path) == content) atNew.insert(path);
  }
  EXPECT_EQ(atNew, c.newFiles);
  const std::string version = Entry(layout.product / "qel.vrs");
  if (c.newVersionLine) {
    EXPECT_EQ(version, NewVersionFileBytes());
  } else if (!c.keptAsTheyWere.contains("qel.vrs")) {
    EXPECT_EQ(version, OldVersionFileBytes());
  }
  for (const std::string& path : c.goneAfter) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(layout.product / path))) << path;
  }
  for (const auto& [path, before] : keptBefore) EXPECT_EQ(Entry(layout.product / path), before) << path;
  for (const std::string& path : madeLeftovers) {
    EXPECT_EQ(fs::exists(fs::symlink_status(layout.product / path)), c.leftoversStay) << path;
  }
  for (const auto& [path, mode] : c.modesAfter) {
    struct stat info {};
    ASSERT_EQ(lstat((layout.product / path).c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 07777, mode) << path;
  }
  if (c.ending == kSuccess) {
    for (const char* temporary : {"qel62pls.cab", "qel62pls.cod", "qel62pls.zip"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(layout.product / temporary))) << temporary;
    }
    for (const auto& entry : fs::recursive_directory_iterator(layout.product)) {
      const std::string name = entry.path().filename();
      const std::string relative = fs::relative(entry.path(), layout.product).string();
      const bool ofThisKind = name.starts_with(".qel-replace-") || name.starts_with(".pkunzip-");
      const bool keptByTheCase = c.keptAsTheyWere.contains(relative) || madeLeftovers.contains(relative);
      if (ofThisKind && !keptByTheCase) ADD_FAILURE() << "left behind: " << entry.path();
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<FieldCase>& info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(Field, FieldDirectoryTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace qel::test
