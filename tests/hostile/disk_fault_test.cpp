// Faults of the disk under a whole upgrade: a full disk in each stage
// (extracting the payload, decoding, unpacking the archive, extracting the
// container, writing qel.vrs), a read-only product directory, read-only files.
// Each run is the in-process installer in a forked child, where the fault is
// set at a moment that puts it into the wanted stage: from the start, when the
// progress box appears, when the extractor has finished (the command
// interpreter is a stand-in that signals then), or at the success message.
// A full disk is a file-size limit (RLIMIT_FSIZE), or a small tmpfs filled up
// to a chosen number of free bytes where tmpfs can be mounted.
//
// After every run, whatever the fault: nothing outside the product changed,
// every product file is its old version or its new one, qel.vrs holds the old
// line or the new one, and no temporary file of the installer is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "hostile/guarded_product.h"
#include "pack/proof/payload_layout.h"
#include "support/case_names.h"
#include "support/golden_screen.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kBin = fs::path(QEL_BINARY_DIR) / "bin";

// --- The edition under test ---------------------------------------------------
// Large enough that the file sizes tell the stages apart: the container is
// much larger than the compressed archive, the extractor larger than the
// small records, and one record (reports\z.rpt) larger than all the others.

std::string Compressible(std::size_t bytes, const std::string& label) {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) {
    text += label + " record " + std::to_string(line) + " of the QEL data set\r\n";
  }
  text.resize(bytes);
  return text;
}

std::string Incompressible(std::size_t bytes, std::uint32_t seed) {
  std::string data(bytes, '\0');
  for (char& c : data) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return data;
}

const Tree& OldEdition() {
  static const Tree tree = {
      {"qel.exe", Incompressible(300000, 1)},
      {"qel.hlp", "QEL 6.2 help\r\n"},
      {"qel.cfg", "colours=standard\r\n"},
      {"data/a.dat", Compressible(200000, "old")},
  };
  return tree;
}

// The report is the largest file by far, and the container that holds it
// must outgrow the extractor, whatever the build makes of that (a sanitizer
// build's is several times the size of a release build's): each fault below
// falls between the two.
std::size_t ReportBytes() {
  std::error_code error;
  const std::uintmax_t extractor = fs::file_size(kBin / "pkunzip.exe", error);
  return std::max<std::size_t>(6000000, error ? 0 : static_cast<std::size_t>(2 * extractor));
}

const Tree& NewEdition() {
  static const Tree tree = {
      {"qel.exe", Incompressible(400000, 2)},
      {"qel.hlp", "QEL V6.2plus help\r\n"},
      {"qel.mgm", "QEL V6.2plus marker\r\n"},
      {"data/a.dat", Compressible(500000, "new")},
      {"reports/z.rpt", Compressible(ReportBytes(), "report")},
  };
  return tree;
}

using Files = std::set<std::string>;
const Files kNothingNew;
const Files kWholeEdition = {"qel.exe", "qel.hlp", "qel.mgm", "data/a.dat", "reports/z.rpt"};

// The sizes the faults are chosen from.
struct Sizes {
  std::int64_t extractor = 0;  // pkunzip.exe
  std::int64_t stepUp = 0;     // qel62pls.cod, and qel62pls.zip decoded from it
  std::int64_t container = 0;  // qel62pls.cab
  std::int64_t largestSmallRecord = 0;  // every record but reports\z.rpt
  std::int64_t largestRecord = 0;
};

// --- The faults ---------------------------------------------------------------

enum class When { kAtStart, kAtProgressBox, kAfterExtractor, kAtSuccessBox };
enum class How {
  kFileSizeLimit,    // RLIMIT_FSIZE of the installer (and what it starts) becomes `bytes`
  kFullTmpfs,        // the tmpfs holding the product is filled up to `bytes` free
  kReadOnlyDirectory,
  kReadOnlyVersionFile,
  kReadOnlyProductFile,  // qel.exe
};

struct Fault {
  const char* label;
  When when;
  How how;
  std::int64_t (*bytes)(const Sizes&);
  int status;
  Ending ending;
  Files newFiles;  // the edition's files that end at their new version; the rest stay old or absent
};

std::int64_t None(const Sizes&) { return 0; }
// Too little for the extractor, the first record of the payload.
std::int64_t BelowTheExtractor(const Sizes&) { return 64 * 1024; }
std::int64_t HalfTheStepUpFile(const Sizes& s) { return s.stepUp / 2; }
// Room for the payload and the archive but not for the container.
std::int64_t BelowTheContainer(const Sizes& s) {
  return (std::max(s.extractor, s.stepUp) + s.container) / 2;
}
// Free room for the extractor, the step-up file and the archive decoded from
// it, and half the container.
std::int64_t FreeBelowTheContainer(const Sizes& s) {
  return s.extractor + 2 * s.stepUp + s.container / 2;
}
// Room for every record but the largest.
std::int64_t BelowTheLargestRecord(const Sizes& s) {
  return (s.largestSmallRecord + s.largestRecord) / 2;
}
std::int64_t BelowTheVersionFile(const Sizes&) { return 10; }

constexpr Ending kSuccess = Ending::kSuccessBox;
constexpr Ending kFailure = Ending::kFailureBox;
constexpr Ending kReport = Ending::kErrorReport;
// The packer writes the marker last, so a container that cannot be written to
// its end never leaves qel.mgm: what came before it is new, the rest old.
const Files kBeforeTheLargestRecord = {"qel.exe", "qel.hlp", "data/a.dat"};

const Fault kFaults[] = {
    {"ExtractingThePayload_FileSizeLimit", When::kAtStart, How::kFileSizeLimit, BelowTheExtractor, 1,
     kFailure, kNothingNew},
    // A disk too full from the start is measured before the first write: the
    // disk-full report, and nothing written. A file-size limit is no room
    // the disk reports, and is met by the writes themselves.
    {"ExtractingThePayload_FullTmpfs", When::kAtStart, How::kFullTmpfs, BelowTheExtractor, 61, kReport,
     kNothingNew},
    {"Decoding_FileSizeLimit", When::kAtProgressBox, How::kFileSizeLimit, HalfTheStepUpFile, 61, kReport,
     kNothingNew},
    {"Decoding_FullTmpfs", When::kAtProgressBox, How::kFullTmpfs, HalfTheStepUpFile, 61, kReport,
     kNothingNew},
    {"Unpacking_FileSizeLimit", When::kAtStart, How::kFileSizeLimit, BelowTheContainer, 1, kFailure,
     kNothingNew},
    {"Unpacking_FullTmpfs", When::kAtStart, How::kFullTmpfs, FreeBelowTheContainer, 61, kReport,
     kNothingNew},
    {"ExtractingTheContainer_FileSizeLimit", When::kAfterExtractor, How::kFileSizeLimit,
     BelowTheLargestRecord, 1, kFailure, kBeforeTheLargestRecord},
    // Filled while the extractor runs: measured again before the first
    // record of the container.
    {"ExtractingTheContainer_FullTmpfs", When::kAfterExtractor, How::kFullTmpfs, BelowTheLargestRecord, 61,
     kReport, kNothingNew},
    // The success message has been shown when qel.vrs cannot be written.
    {"WritingTheVersionFile_FileSizeLimit", When::kAtSuccessBox, How::kFileSizeLimit, BelowTheVersionFile,
     61, kReport, kWholeEdition},
    {"WritingTheVersionFile_FullTmpfs", When::kAtSuccessBox, How::kFullTmpfs, None, 61, kReport,
     kWholeEdition},
    {"ReadOnlyProductDirectory", When::kAtStart, How::kReadOnlyDirectory, None, 75, kReport, kNothingNew},
    {"ReadOnlyVersionFile", When::kAtStart, How::kReadOnlyVersionFile, None, 75, kReport, kWholeEdition},
    // Found before the first record of the container is written.
    {"ReadOnlyProductFile", When::kAtStart, How::kReadOnlyProductFile, None, 1, kFailure, kNothingNew},
};

using test::PrintTo;

// --- The fault inside the child -----------------------------------------------
// Set from a signal handler too, so only plain data and system calls.

struct PendingFault {
  How how = How::kFileSizeLimit;
  std::int64_t bytes = 0;
  char filler[PATH_MAX] = {};  // the file that fills the tmpfs, beside the product
  bool applied = false;
};
PendingFault pendingFault;

void ApplyFault() {
  if (pendingFault.applied) return;
  pendingFault.applied = true;
  if (pendingFault.how == How::kFileSizeLimit) {
    const auto limit = static_cast<rlim_t>(pendingFault.bytes);
    const struct rlimit fileSize = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    return;
  }
  if (pendingFault.how != How::kFullTmpfs) return;
  const int fd = open(pendingFault.filler, O_WRONLY | O_CREAT | O_EXCL, 0600);
  struct statvfs disk {};
  if (fd < 0 || fstatvfs(fd, &disk) != 0) _exit(90);
  const auto available = static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
  if (available > pendingFault.bytes && fallocate(fd, 0, 0, available - pendingFault.bytes) != 0) _exit(91);
  close(fd);
}

void ApplyFaultOnSignal(int) { ApplyFault(); }

// Sets the fault when the screen shows the wanted moment.
class FaultingFrontEnd : public ScriptedFrontEnd {
 public:
  explicit FaultingFrontEnd(When when) : when_(when) {}
  void Present(const ScreenImage& image, bool urgent) override {
    ScriptedFrontEnd::Present(image, urgent);
    if (when_ == When::kAtProgressBox && ScreenText(image).find("Please Wait...") != std::string::npos) {
      ApplyFault();
    }
    // The version line is written while the success box is shown.
    if (when_ == When::kAtSuccessBox &&
        ScreenText(image).find("upgraded to the plus version") != std::string::npos) {
      ApplyFault();
    }
  }

 private:
  When when_;
};

// Stands in for the command interpreter: runs the one command line the
// installer gives, then tells the installer, which waits for it, that the
// extractor has finished.
constexpr const char* kSignallingInterpreter =
    "#!/bin/sh\n"
    "[ \"$1\" = /C ] && [ \"$2\" = 'pkunzip -o qel62pls.zip > nul' ] || exit 2\n"
    "./pkunzip.exe -o qel62pls.zip > /dev/null 2>&1\n"
    "kill -USR1 \"$PPID\"\n";

// Runs the upgrade in a forked child with the fault set up there.
RunOutcome RunWithFault(const GuardedProduct& layout, const Fault& fault, std::int64_t bytes,
                        const fs::path& interpreter) {
  return RunInChild([&] {
    pendingFault.how = fault.how;
    pendingFault.bytes = bytes;
    std::snprintf(pendingFault.filler, sizeof pendingFault.filler, "%s", (layout.guard / ".filler").c_str());
    if (fault.when == When::kAfterExtractor) {
      setenv("COMSPEC", interpreter.c_str(), 1);
      struct sigaction action {};
      action.sa_handler = ApplyFaultOnSignal;
      sigaction(SIGUSR1, &action, nullptr);
    } else {
      unsetenv("COMSPEC");
    }
    // Root may write anywhere: a read-only directory holds only for another user.
    if (fault.how == How::kReadOnlyDirectory && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(92);
    }
    if (fault.when == When::kAtStart) ApplyFault();
    FaultingFrontEnd frontEnd(fault.when);
    return RunUpgradeIn(layout.product, frontEnd);
  });
}

// A tmpfs mounted for one test, room for the whole upgrade of the edition
// (every temporary at once) with the extractor of any build; unmounted when
// it goes.
class TmpfsMount {
 public:
  explicit TmpfsMount(const fs::path& at) : at_(at) {
    mounted_ = mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128m,mode=0755") == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

class DiskFaultTest : public ::testing::TestWithParam<Fault> {
 protected:
  // One installer for all faults, built by the packer from the edition.
  static void SetUpTestSuite() {
    sizes_ = {};
    installer_.clear();
    std::string key = FileBytes(kBin / "upgr62-pack") + FileBytes(kBin / "pkunzip.exe") + kSignallingInterpreter;
    for (const auto& [name, content] : NewEdition()) key += name + content;
    kit_ = MadeOnce("hostile-fault-kit", key, [](const fs::path& kit) {
      WriteTree(kit / "plus", NewEdition());
      WriteHostFile(kit / "program", StandInInstallerProgram());
      WriteHostFile(kit / "interpreter", kSignallingInterpreter);
      fs::permissions(kit / "interpreter", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
      const std::string command = "'" + (kBin / "upgr62-pack").string() + "' build --allow-placeholder --program '" +
                                  (kit / "program").string() + "' --extractor '" +
                                  (kBin / "pkunzip.exe").string() + "' --plus '" + (kit / "plus").string() +
                                  "' --output '" + (kit / "upgr62.exe").string() + "' > /dev/null";
      return std::system(command.c_str()) == 0;
    });
    if (kit_.empty()) return;

    const std::string bytes = FileBytes(kit_ / "upgr62.exe");
    const pack::RecordLayout layout = pack::ReadPayloadLayout(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!layout.holds() || layout.records.size() != 2) return;
    installer_ = kit_ / "upgr62.exe";
    sizes_.extractor = layout.records[0].length;
    sizes_.stepUp = layout.records[1].length;
    for (const auto& [name, content] : NewEdition()) {
      const auto length = static_cast<std::int64_t>(content.size());
      sizes_.container += 124 + length;
      if (name != "reports/z.rpt") sizes_.largestSmallRecord = std::max(sizes_.largestSmallRecord, length);
      sizes_.largestRecord = std::max(sizes_.largestRecord, length);
    }
  }

  static inline fs::path kit_;
  static inline fs::path installer_;  // empty when the kit could not be made
  static inline Sizes sizes_;
};

TEST_F(DiskFaultTest, TheEditionsSizesPutEachFaultIntoItsStage) {
  ASSERT_FALSE(installer_.empty()) << "the packer could not build the installer";
  const Sizes& s = sizes_;
  EXPECT_LT(BelowTheExtractor(s), std::min(s.extractor, s.stepUp));
  EXPECT_LT(std::max(s.extractor, s.stepUp), BelowTheContainer(s));
  EXPECT_LT(BelowTheContainer(s), s.container);
  EXPECT_LT(s.largestSmallRecord, BelowTheLargestRecord(s));
  EXPECT_LT(BelowTheLargestRecord(s), s.largestRecord);
  EXPECT_GT(HalfTheStepUpFile(s), 2 * 667);
}

TEST_P(DiskFaultTest, LeavesEveryFileOldOrNewAndEndsAsTheRulesSay) {
  ASSERT_FALSE(installer_.empty()) << "the packer could not build the installer";
  const Fault& fault = GetParam();
  ScratchDir work;
  fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path guard = work.path() / "guard";
  fs::create_directory(guard);
  std::unique_ptr<TmpfsMount> tmpfs;
  if (fault.how == How::kFullTmpfs) {
    tmpfs = std::make_unique<TmpfsMount>(guard);
    if (!tmpfs->mounted()) {
      GTEST_SKIP() << "no tmpfs can be mounted here (" << tmpfs->why()
                   << "); the file-size limit case covers the same stage";
    }
  }
  const GuardedProduct layout = MakeGuardedProduct(work.path(), OldEdition(), installer_);
  if (fault.how == How::kReadOnlyVersionFile) fs::permissions(layout.product / "qel.vrs", fs::perms::owner_read);
  if (fault.how == How::kReadOnlyProductFile) fs::permissions(layout.product / "qel.exe", fs::perms::owner_read);
  const auto readOnlyDirectory = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  if (fault.how == How::kReadOnlyDirectory) fs::permissions(layout.product, readOnlyDirectory);
  const Tree guardBefore = ReadTree(layout.guard);
  const Tree productBefore = ReadTree(layout.product);

  const RunOutcome outcome =
      RunWithFault(layout, fault, fault.bytes(sizes_), kit_ / "interpreter");

  fs::remove(layout.guard / ".filler");
  const Tree productAfter = ReadTree(layout.product);
  EXPECT_EQ(outcome.status, fault.status) << outcome.report;
  EXPECT_EQ(EndingName(outcome.ending), std::string(EndingName(fault.ending)));
  // The success message is shown exactly when the whole edition is in place.
  EXPECT_EQ(outcome.sawSuccessBox, fault.newFiles == kWholeEdition);
  TreeCheck check;
  check.newEdition = &NewEdition();
  check.temporariesMayRemain = fault.ending != kSuccess;
  for (const std::string& problem :
       TreeProblems(guardBefore, ReadTree(layout.guard), productBefore, productAfter, check)) {
    ADD_FAILURE() << problem;
  }
  EXPECT_EQ(FilesAtNewVersion(productAfter, NewEdition()), fault.newFiles);
  // No fault lets the run get as far as the new version line.
  EXPECT_EQ(productAfter.at("qel.vrs"), OldVersionFileBytes());
}

std::string FaultName(const ::testing::TestParamInfo<Fault>& param) { return param.param.label; }

INSTANTIATE_TEST_SUITE_P(Faults, DiskFaultTest, ::testing::ValuesIn(kFaults), FaultName);

}  // namespace
}  // namespace qel::test
