// The whole installer on every installer of the hostile corpus (made by
// tests/hostile/make-hostile-corpus.py), in a product directory inside a guard
// directory. Whatever the input, nothing outside the product is written, every
// product file is its old version or its new one (or the zero-padded file the
// rules make of a record cut short), and qel.vrs holds the old line or the new
// one; and each case ends as the installer's rules say: the upgrade counts
// only when the extractor succeeded, the container was written to its end and
// qel.mgm is there.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/release_block.h"
#include "files/release_settings.h"
#include "hostile/guarded_product.h"
#include "support/case_names.h"
#include "support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// A name that would land in the root of the file system if it were written.
const fs::path kAbsoluteName = "/qel-hostile-abs";
// Each run is a child with a file-size limit for a disk: far above any file of
// the cases, so that only a record running 2 GiB past its end meets it.
constexpr rlim_t kDiskBytes = 64 * 1024 * 1024;

using Files = std::set<std::string>;
const Files kNone;
const Files kWholeEdition = {"qel.exe", "data/currency.dat", "qel.mgm", "qel.hlp", "reports/dues.rpt",
                             "reports/monthly.rpt"};
// The corpus's containers hold the records in this order, the marker third.
const Files kBeforeMarker = {"qel.exe", "data/currency.dat"};
const Files kUpToMarker = {"qel.exe", "data/currency.dat", "qel.mgm"};
const Files kAllButLast = {"qel.exe", "data/currency.dat", "qel.mgm", "qel.hlp", "reports/dues.rpt"};

// What a run of another edition left in the product (the corpus's
// <case>/qel62pls.cab): its container, whose qel.exe the rules unpack over
// the product's, and the marker.
const std::string kStaleEditionExe = "QEL of another edition\r\n";
const Files kStaleMarker = {"qel.mgm"};

// A record whose data the end of the container cuts short: the rules write it
// zero-padded to its declared length, over the old file if there is one.
struct CutShort {
  const char* path;
  std::size_t missing;  // bytes of the new version that the container lacks
};

struct CorpusCase {
  const char* name;
  int status;
  Ending ending;
  Files newFiles;      // the edition's files that end at their new version; the rest stay old or absent
  Files extraFiles{};  // other files the case leaves in the product directory
  std::vector<CutShort> cutShort{};
  bool staleContainer = false;  // the product holds the container of another edition
};

constexpr Ending kSuccess = Ending::kSuccessBox;
constexpr Ending kFailure = Ending::kFailureBox;
constexpr Ending kReport = Ending::kErrorReport;

// A refused payload record ends the payload's extraction before qel62pls.cod:
// the decoder then makes an empty archive and nothing is unpacked.
const CorpusCase kCases[] = {
    {"good-packer", 0, kSuccess, kWholeEdition},
    // The packer's installer damaged in one place each: its checksum fails
    // before anything is written.
    {"packed-flip-program", 1, kFailure, kNone},
    {"packed-flip-block", 1, kFailure, kNone},
    {"packed-flip-slot-first", 1, kFailure, kNone},
    {"packed-flip-slot-last", 1, kFailure, kNone},
    {"packed-flip-pkunzip-name", 1, kFailure, kNone},
    {"packed-flip-pkunzip-length", 1, kFailure, kNone},
    {"packed-flip-pkunzip-length-high", 1, kFailure, kNone},
    {"packed-flip-pkunzip-data", 1, kFailure, kNone},
    {"packed-flip-pkunzip-data-last", 1, kFailure, kNone},
    {"packed-flip-qel62pls-name", 1, kFailure, kNone},
    {"packed-flip-qel62pls-length", 1, kFailure, kNone},
    {"packed-flip-qel62pls-length-high", 1, kFailure, kNone},
    {"packed-flip-qel62pls-data", 1, kFailure, kNone},
    {"packed-flip-qel62pls-data-last", 1, kFailure, kNone},
    {"packed-flip-end-marker", 1, kFailure, kNone},
    {"packed-flip-start-low", 1, kFailure, kNone},
    {"packed-flip-start-high", 1, kFailure, kNone},
    {"packed-cut-last", 1, kFailure, kNone},
    {"packed-cut-trailer", 1, kFailure, kNone},
    {"packed-longer", 1, kFailure, kNone},
    // Signed afterwards (padded, a certificate table appended, the PE
    // CheckSum and the certificate entry rewritten), it upgrades; damaged
    // anywhere it reads, signing's padding and entry included, it writes nothing.
    {"signed-packer", 0, kSuccess, kWholeEdition},
    {"signed-flip-program", 1, kFailure, kNone},
    {"signed-flip-block", 1, kFailure, kNone},
    {"signed-flip-slot-first", 1, kFailure, kNone},
    {"signed-flip-slot-last", 1, kFailure, kNone},
    {"signed-flip-pkunzip-name", 1, kFailure, kNone},
    {"signed-flip-pkunzip-length", 1, kFailure, kNone},
    {"signed-flip-pkunzip-length-high", 1, kFailure, kNone},
    {"signed-flip-pkunzip-data", 1, kFailure, kNone},
    {"signed-flip-pkunzip-data-last", 1, kFailure, kNone},
    {"signed-flip-qel62pls-name", 1, kFailure, kNone},
    {"signed-flip-qel62pls-length", 1, kFailure, kNone},
    {"signed-flip-qel62pls-length-high", 1, kFailure, kNone},
    {"signed-flip-qel62pls-data", 1, kFailure, kNone},
    {"signed-flip-qel62pls-data-last", 1, kFailure, kNone},
    {"signed-flip-end-marker", 1, kFailure, kNone},
    {"signed-flip-start-low", 1, kFailure, kNone},
    {"signed-flip-start-high", 1, kFailure, kNone},
    {"signed-flip-padding", 1, kFailure, kNone},
    {"signed-flip-certificate-offset", 1, kFailure, kNone},
    {"signed-flip-certificate-size", 1, kFailure, kNone},
    {"signed-cut-last", 1, kFailure, kNone},
    {"signed-cut-trailer", 1, kFailure, kNone},
    {"signed-longer", 1, kFailure, kNone},
    {"good-assembled", 0, kSuccess, kWholeEdition},
    {"payload-name-parent", 1, kFailure, kNone},
    {"payload-name-deep-parent", 1, kFailure, kNone},
    {"payload-name-backslash-parent", 1, kFailure, kNone},
    {"payload-name-parent-spaces", 1, kFailure, kNone},
    {"payload-name-drive", 1, kFailure, kNone},
    {"payload-name-absolute", 1, kFailure, kNone},
    {"payload-name-control", 1, kFailure, kNone},
    {"payload-length-negative", 1, kFailure, kNone},
    {"payload-length-huge-cut", 1, kFailure, kNone},  // stops at the full disk
    {"payload-file-truncated", 1, kFailure, kNone},
    {"payload-record-cut-short", 1, kFailure, kNone},
    {"payload-start-past-end", 1, kFailure, kNone},
    // A start of 2^31 is a negative position: the run stops with error 63.
    {"payload-start-negative", 63, kReport, kNone},
    {"payload-trailer-garbage", 1, kFailure, kNone},
    {"payload-wrong-keys", 1, kFailure, kNone},
    // The extractor refuses the entries that climb out and unpacks the rest,
    // but its failing status fails the upgrade.
    {"zip-traversal-names", 1, kFailure, kWholeEdition},
    {"zip-symlink-container", 1, kFailure, kNone},
    // The link is refused, so out/x is a plain directory inside the product;
    // the refusal fails the upgrade.
    {"zip-symlink-directory", 1, kFailure, kWholeEdition, {"out/x"}},
    {"zip-bad-crc", 1, kFailure, kNone},
    {"zip-truncated", 1, kFailure, kNone},
    // No central directory to read: the extractor writes nothing and exits
    // with 3, so the container left by another edition, unpacked by the
    // rules, does not make a success of it.
    {"zip-central-signature-stale-cab", 1, kFailure, kStaleMarker, {}, {}, true},
    {"zip-central-size-stale-cab", 1, kFailure, kStaleMarker, {}, {}, true},
    // The entry is refused, so no qel62pls.cao appears.
    {"zip-local-name-differs", 1, kFailure, kNone},
    // The link is refused whatever the comment's length (never a file that
    // holds its target); the refusal fails the upgrade.
    {"zip-long-comment-link", 1, kFailure, kWholeEdition},
    {"zip-empty-lzma", 0, kSuccess, kWholeEdition, {"empty.txt"}},
    {"zip-foreign-0x5351-field", 0, kSuccess, kWholeEdition, {"readme.txt"}},
    {"cab-name-parent", 1, kFailure, kBeforeMarker},
    {"cab-name-deep-parent", 1, kFailure, kBeforeMarker},
    {"cab-name-drive", 1, kFailure, kBeforeMarker},
    {"cab-name-absolute", 1, kFailure, kBeforeMarker},
    {"cab-name-control", 1, kFailure, kBeforeMarker},
    // A record named as the product's folder data: proven unplaceable before
    // the first record is written.
    {"cab-name-directory", 1, kFailure, kNone},
    // Behind the marker: the rest of the container is not written, and the
    // container's extraction fails the upgrade.
    {"cab-name-parent-after-marker", 1, kFailure, kUpToMarker},
    {"cab-length-negative", 1, kFailure, kBeforeMarker},
    // Data cut short pass as zero bytes, in the success message's run too.
    {"cab-cut-short", 0, kSuccess, kAllButLast, {}, {{"reports/monthly.rpt", 20}}},
    {"cab-cut-before-marker", 1, kFailure, kNone, {}, {{"qel.exe", 100}}},
    // A record running 2 GiB past the end is written as zeros until the disk
    // (here a file-size limit) is full; the partial file is removed, and the
    // full disk fails the upgrade.
    {"cab-huge-after-marker", 1, kFailure, kUpToMarker},
};

using test::PrintTo;

// The installers the packer built, whole or damaged: the program running is
// the one the packer filled the release block of, so it carries that block.
bool IsPacked(const CorpusCase& c) {
  const std::string name = c.name;
  return name == "good-packer" || name.starts_with("packed-") || name.starts_with("signed-");
}

// The whole installer a damaged case changes: the signed one for a signed case.
std::string WholeCase(const CorpusCase& c) {
  return std::string(c.name).starts_with("signed-") ? "signed-packer" : "good-packer";
}

ReleaseBlockBytes ReleaseBlockOf(const std::string& installer) {
  const std::size_t at = installer.find(std::string(kReleaseBlockMagic) + std::string("\x01\0\0\0", 4));
  ReleaseBlockBytes block = EmptyReleaseBlock();
  if (at != std::string::npos && installer.size() - at >= kReleaseBlockBytes) {
    std::copy_n(installer.begin() + static_cast<std::ptrdiff_t>(at), kReleaseBlockBytes, block.begin());
  }
  return block;
}

// good-packer's installer with the case's damage ("flip OFFSET" or "size LENGTH").
std::string DamagedCopy(const std::string& installer, const fs::path& damageFile) {
  std::ifstream in(damageFile);
  std::string kind;
  std::size_t value = 0;
  in >> kind >> value;
  std::string damaged = installer;
  if (kind == "flip" && value < damaged.size()) {
    damaged[value] = static_cast<char>(damaged[value] ^ 1);
  } else if (kind == "size") {
    damaged.resize(value, '\0');
  } else {
    ADD_FAILURE() << damageFile << " holds no damage the test knows";
  }
  return damaged;
}

std::string CaseName(const ::testing::TestParamInfo<CorpusCase>& info) {
  std::string name;
  for (const char c : std::string(info.param.name)) name += c == '-' ? '_' : c;
  return name;
}

class HostileCorpusTest : public ::testing::TestWithParam<CorpusCase> {
 protected:
  static void SetUpTestSuite() {
    unsetenv("COMSPEC");  // the extractor runs through the built-in command runner
    const fs::path script = fs::path(QEL_SOURCE_DIR) / "tests" / "hostile" / "make-hostile-corpus.py";
    const fs::path bin = fs::path(QEL_BINARY_DIR) / "bin";
    // Made again when the script or the programs it builds with change.
    const std::string key =
        FileBytes(script) + FileBytes(bin / "pkunzip.exe") + FileBytes(bin / "upgr62-pack") +
        FileBytes(bin / "upgr62");
    corpus_ = MadeOnce("hostile-corpus", key, [&script](const fs::path& out) {
      const std::string command = "python3 '" + script.string() + "' '" + std::string(QEL_BINARY_DIR) + "' '" +
                                  out.string() + "' > /dev/null";
      return std::system(command.c_str()) == 0;
    });
  }

  static std::set<std::string> CorpusCaseNames() {
    std::set<std::string> names;
    std::ifstream list(corpus_ / "cases.txt");
    for (std::string line; std::getline(list, line);) names.insert(line.substr(0, line.find('\t')));
    return names;
  }

  static inline fs::path corpus_;  // empty when it could not be made
};

TEST_F(HostileCorpusTest, EveryCaseTheScriptMakesHasItsExpectedOutcomeHere) {
  ASSERT_FALSE(corpus_.empty()) << "tests/hostile/make-hostile-corpus.py failed; run it by hand to see why";
  std::set<std::string> expected;
  for (const CorpusCase& c : kCases) expected.insert(c.name);
  EXPECT_EQ(CorpusCaseNames(), expected);
}

TEST_P(HostileCorpusTest, EndsAsTheRulesSayAndKeepsEveryFileWhole) {
  ASSERT_FALSE(corpus_.empty()) << "tests/hostile/make-hostile-corpus.py failed; run it by hand to see why";
  const CorpusCase& c = GetParam();
  ASSERT_FALSE(fs::exists(fs::symlink_status(kAbsoluteName))) << kAbsoluteName << " exists before the run";
  ScratchDir work;
  fs::path installer = corpus_ / c.name / "upgr62.exe";
  const std::string packed = IsPacked(c) ? FileBytes(corpus_ / WholeCase(c) / "upgr62.exe") : "";
  if (fs::exists(corpus_ / c.name / "damage")) {
    installer = work.path() / "damaged.exe";
    WriteHostFile(installer, DamagedCopy(packed, corpus_ / c.name / "damage"));
  }
  const ReleaseBlockBytes block = IsPacked(c) ? ReleaseBlockOf(packed) : EmptyReleaseBlock();
  ASSERT_EQ(ReadReleaseBlockBytes(block).state, IsPacked(c) ? ReleaseBlockState::kFilled : ReleaseBlockState::kEmpty);
  const GuardedProduct layout = MakeGuardedProduct(work.path(), DemoInstallation(), installer);
  // A whole container beside the product, which a link in one archive points at.
  fs::copy_file(corpus_ / "planted.cab", layout.guard / "planted.cab");
  if (c.staleContainer) fs::copy_file(corpus_ / c.name / "qel62pls.cab", layout.product / "qel62pls.cab");
  const Tree guardBefore = ReadTree(layout.guard);
  const Tree productBefore = ReadTree(layout.product);

  const RunOutcome outcome = RunInChild([&layout, &block] {
    const struct rlimit disk = {kDiskBytes, kDiskBytes};
    setrlimit(RLIMIT_FSIZE, &disk);
    std::copy(block.begin(), block.end(), ProgramReleaseBlock().begin());
    return RunUpgradeIn(layout.product);
  });

  const Tree productAfter = ReadTree(layout.product);
  EXPECT_EQ(outcome.status, c.status) << outcome.report;
  EXPECT_EQ(EndingName(outcome.ending), std::string(EndingName(c.ending)));
  TreeCheck check;
  check.extraFiles = c.extraFiles;
  for (const CutShort& cut : c.cutShort) {
    const std::string& whole = DemoPlusEdition().at(cut.path);
    check.damagedByTheRules[cut.path] = whole.substr(0, whole.size() - cut.missing) + std::string(cut.missing, '\0');
  }
  if (c.staleContainer) check.damagedByTheRules["qel.exe"] = kStaleEditionExe;
  check.temporariesMayRemain = c.ending != kSuccess;
  for (const std::string& problem :
       TreeProblems(guardBefore, ReadTree(layout.guard), productBefore, productAfter, check)) {
    ADD_FAILURE() << problem;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(kAbsoluteName))) << "written: " << kAbsoluteName;
  EXPECT_EQ(FilesAtNewVersion(productAfter, DemoPlusEdition()), c.newFiles);
  EXPECT_EQ(productAfter.at("qel.vrs"), c.ending == kSuccess ? NewVersionFileBytes() : OldVersionFileBytes());
  for (const std::string& extra : c.extraFiles) EXPECT_TRUE(productAfter.contains(extra)) << extra;
  for (const CutShort& cut : c.cutShort) EXPECT_TRUE(productAfter.contains(cut.path)) << cut.path;
  // A damaged packed installer writes nothing at all, not even a temporary.
  if (IsPacked(c) && c.ending != kSuccess) {
    EXPECT_EQ(productAfter, productBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileCorpusTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace qel::test
