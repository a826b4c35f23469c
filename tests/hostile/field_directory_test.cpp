// The whole installer in product directories as they are found in the field:
// links and pipes at the names the upgrade writes, an archive left in upper
// case by a copy from a FAT disk, a marker left by an earlier run, the
// temporaries of killed runs, a version file that cannot be read or is far
// too large for the memory. Every run is a child in a product directory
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

#include "hostile/guarded_product.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kBin = fs::path(QEL_BINARY_DIR) / "bin";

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
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.label; }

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
     // The records before qel.exe are new; the rest of the container is not written.
     1, kFailure, {"data/currency.dat"}, false, {}, {"qel.mgm", "qel.exe"}},
    {"TemporariesOfKilledRuns",
     [](const GuardedProduct& p) {
       fs::create_directories(p.product / "data");
       // The extractor writes only the container, beside the archive; the
       // installer writes into every directory of the edition.
       for (const char* name : {".qel-replace-DEAD-1", "data/.qel-replace-DEAD-7", ".pkunzip-DEAD-2.tmp",
                                ".qel-replace-LIVE-1", ".pkunzip-LIVE-1.tmp"}) {
         std::string path = name;
         if (const auto at = path.find("DEAD"); at != std::string::npos) path.replace(at, 4, kDeadRun);
         if (const auto at = path.find("LIVE"); at != std::string::npos) path.replace(at, 4, kLiveRun);
         WriteHostFile(p.product / path, "part of a file");
       }
     },
     0, kSuccess, kWholeEdition, true,
     {".qel-replace-" + kDeadRun + "-1", "data/.qel-replace-" + kDeadRun + "-7", ".pkunzip-" + kDeadRun + "-2.tmp"},
     {".qel-replace-" + kLiveRun + "-1", ".pkunzip-" + kLiveRun + "-1.tmp"}},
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
    std::string key = FileBytes(kBin / "upgr62-pack") + FileBytes(kBin / "pkunzip.exe");
    for (const auto& [name, content] : DemoPlusEdition()) key += name + content;
    const fs::path kit = MadeOnce("hostile-field-kit", key, [](const fs::path& out) {
      WriteTree(out / "plus", DemoPlusEdition());
      WriteHostFile(out / "program", StandInInstallerProgram());
      const std::string command = "'" + (kBin / "upgr62-pack").string() + "' build --allow-placeholder --program '" +
                                  (out / "program").string() + "' --extractor '" +
                                  (kBin / "pkunzip.exe").string() + "' --plus '" + (out / "plus").string() +
                                  "' --output '" + (out / "upgr62.exe").string() + "' > /dev/null";
      return std::system(command.c_str()) == 0;
    });
    installer_ = kit.empty() ? fs::path() : kit / "upgr62.exe";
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
  c.prepare(layout);
  const Tree guardBefore = GuardEntries(layout);
  std::map<std::string, std::string> keptBefore;
  for (const std::string& path : c.keptAsTheyWere) keptBefore[path] = Entry(layout.product / path);

  const bool limitMemory = c.limitMemory;
  const RunOutcome outcome = RunInChild([&layout, limitMemory] {
    alarm(60);  // a run that hangs ends the child, and the case fails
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
  if (c.ending == kSuccess) {
    for (const char* temporary : {"qel62pls.cab", "qel62pls.cod", "qel62pls.zip"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(layout.product / temporary))) << temporary;
    }
    for (const auto& entry : fs::recursive_directory_iterator(layout.product)) {
      const std::string name = entry.path().filename();
      const bool ofThisKind = name.starts_with(".qel-replace-") || name.starts_with(".pkunzip-");
      if (ofThisKind) {
        EXPECT_NE(name.find(kLiveRun), std::string::npos) << "left behind: " << entry.path();
      }
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<FieldCase>& info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(Field, FieldDirectoryTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace qel::test
