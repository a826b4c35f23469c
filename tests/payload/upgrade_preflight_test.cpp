// The proofs before an upgrade changes anything: every record of the
// container placeable in the directory as it stands, and the room the
// upgrade needs, measured from the payload and the container.
#include "payload/upgrade_preflight.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/kit_names.h"
#include "support/records_fixture.h"
#include "support/zip_builder.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// The plus edition's records: a file at the top, one in a new folder, files
// in folders of the product, and a file two levels down.
const std::vector<std::string> kRecordNames = {"README.TXT", "help\\index.txt", "qel.exe", "data\\a.dat",
                                               "data\\new\\deep.dat", "qel.mgm"};

void WriteContainer(const std::vector<std::string>& names) {
  std::string container;
  for (const std::string& name : names) container += RawRecord(name, "plus " + name);
  WriteHostFile(kContainerFileName, container);
}

// Sets the inode flags of path (FS_IOC_SETFLAGS); false where the file
// system keeps none.
bool SetInodeFlags(const fs::path& path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

struct Expected {
  ObstacleKind kind;
  std::string name;
};

struct ObstacleCase {
  const char* label;
  std::function<bool()> prepare;  // the product as found; false: the host cannot make it
  std::vector<Expected> obstacles;
};

class ObstacleTest : public RecordsTest, public ::testing::WithParamInterface<ObstacleCase> {
 protected:
  void SetUp() override {
    fs::create_directory("data");
    WriteHostFile("data/a.dat", "old a");
    WriteHostFile("qel.exe", "old program");
  }
  // Immutable entries would outlive the scratch directory.
  void TearDown() override {
    for (const char* path : {"qel.exe", "data"}) SetInodeFlags(path, 0);
  }
};

TEST_P(ObstacleTest, NamesEveryObstacleOnceInTheOrderOfTheRecords) {
  const ObstacleCase& c = GetParam();
  if (!c.prepare()) GTEST_SKIP() << "this file system cannot hold the case";
  WriteContainer(kRecordNames);
  const std::vector<Obstacle> found = ContainerObstacles(kContainerFileName);
  ASSERT_EQ(found.size(), c.obstacles.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].kind, c.obstacles[i].kind) << i;
    EXPECT_EQ(found[i].name, c.obstacles[i].name) << i;
    // Every line names what is in the way and ends with what to do.
    EXPECT_NE(found[i].closingLine.find(c.obstacles[i].name + " "), std::string::npos) << found[i].closingLine;
    EXPECT_NE(found[i].closingLine.find(": "), std::string::npos) << found[i].closingLine;
  }
  EXPECT_EQ(FreeFileNumber(), 1) << "the container was left open";
}

bool Done() { return true; }
bool Link(const char* target, const char* name) { return symlink(target, name) == 0; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ObstacleTest,
    ::testing::Values(
        ObstacleCase{"NothingInTheWay", Done, {}},
        // Names match without regard to case, as DOS matches them.
        ObstacleCase{"AFolderWhereAFileGoes", [] { return fs::create_directory("readme.txt"); },
                     {{ObstacleKind::kFolderWhereFileGoes, "README.TXT"}}},
        ObstacleCase{"AFileWhereAFolderGoes", [] { WriteHostFile("HELP", "x"); return true; },
                     {{ObstacleKind::kFileWhereFolderGoes, "help"}}},
        ObstacleCase{"AFileTwoLevelsDown", [] { WriteHostFile("data/new", "x"); return true; },
                     {{ObstacleKind::kFileWhereFolderGoes, "data\\new"}}},
        ObstacleCase{"APipeWhereAFolderGoes", [] { return mkfifo("help", 0644) == 0; },
                     {{ObstacleKind::kSpecialFileInTheWay, "help"}}},
        ObstacleCase{"ALinkLeadingNowhereWhereAFolderGoes", [] { return Link("gone", "help"); },
                     {{ObstacleKind::kSpecialFileInTheWay, "help"}}},
        // A linked folder is the user's layout, followed like the writes follow it.
        ObstacleCase{"ALinkToAFolderWhereAFolderGoes",
                     [] { return fs::create_directory("elsewhere") && Link("elsewhere", "help"); }, {}},
        ObstacleCase{"ALinkToAFolderWhereAFileGoes",
                     [] { return fs::create_directory("elsewhere") && Link("elsewhere", "README.TXT"); },
                     {{ObstacleKind::kFolderWhereFileGoes, "README.TXT"}}},
        // A link at a file's name is replaced itself, wherever it leads.
        ObstacleCase{"ALinkAtAFilesName", [] { return Link("gone", "readme.txt"); }, {}},
        ObstacleCase{"AReadOnlyFileToReplace", [] { return chmod("qel.exe", 0444) == 0; },
                     {{ObstacleKind::kReadOnlyFile, "qel.exe"}}},
        ObstacleCase{"AnImmutableFileToReplace", [] { return SetInodeFlags("qel.exe", FS_IMMUTABLE_FL); },
                     {{ObstacleKind::kImmutableFile, "qel.exe"}}},
        ObstacleCase{"AnAppendOnlyFileToReplace", [] { return SetInodeFlags("qel.exe", FS_APPEND_FL); },
                     {{ObstacleKind::kImmutableFile, "qel.exe"}}},
        // Not even the superuser may make entries in an immutable folder.
        ObstacleCase{"AFolderNoEntryMayBeMadeIn", [] { return SetInodeFlags("data", FS_IMMUTABLE_FL); },
                     {{ObstacleKind::kFolderNotWritable, "data"}}},
        ObstacleCase{"SeveralAtOnce",
                     [] {
                       WriteHostFile("HELP", "x");
                       return fs::create_directory("README.TXT") && chmod("qel.exe", 0444) == 0;
                     },
                     {{ObstacleKind::kFolderWhereFileGoes, "README.TXT"},
                      {ObstacleKind::kFileWhereFolderGoes, "help"},
                      {ObstacleKind::kReadOnlyFile, "qel.exe"}}}),
    [](const auto& param) { return std::string(param.param.label); });

using PreflightTest = RecordsTest;

TEST_F(PreflightTest, AContainerThatCannotBeReadHasNoObstacles) {
  EXPECT_TRUE(ContainerObstacles(kContainerFileName).empty());
  EXPECT_EQ(FreeFileNumber(), 1);
}

// A file the container replaces frees its room once the new one is in place.
TEST_F(PreflightTest, TheContainersNeedIsLessWhatItsFilesReplace) {
  const std::string big(400000, 'b');
  WriteHostFile(kContainerFileName, RawRecord("data.bin", big) + RawRecord("other.bin", big));
  const std::int64_t allNew = ContainerPlacementNeedBytes(kContainerFileName, 4096);
  EXPECT_GE(allNew, 2 * 400000);
  WriteHostFile("DATA.BIN", big);
  const std::int64_t oneReplaced = ContainerPlacementNeedBytes(kContainerFileName, 4096);
  EXPECT_LE(oneReplaced, allNew - 400000 + 4096);
  EXPECT_GE(oneReplaced, 400000);
}

// An installer laid out by hand: the extractor and the step-up file of an
// archive that holds the container.
struct HandMadeInstaller {
  std::int64_t extractorBytes = 30000;
  std::int64_t containerBytes = 0;
  std::int64_t stepUpBytes = 0;
};

HandMadeInstaller WriteInstaller() {
  HandMadeInstaller made;
  const std::string container = RawRecord("qel.exe", PatternBytes(200000, 1)) + RawRecord("qel.mgm", "m");
  made.containerBytes = static_cast<std::int64_t>(container.size());
  const std::string zip = BuildRawZip({{kContainerFileName, container}});
  std::vector<std::uint8_t> stepUp(zip.begin(), zip.end());
  EncodeStepUpStream(stepUp, BuiltInStepUpKeyTables());
  made.stepUpBytes = static_cast<std::int64_t>(stepUp.size());
  const std::string program = PatternBytes(5000, 2);
  WriteHostFile(kInstallerFileName, program + RawRecord(kExtractorFileName, PatternBytes(30000, 3)) +
                                        RawRecord(kStepUpFileName, std::string(stepUp.begin(), stepUp.end())) +
                                        RawTrailer(5000));
  return made;
}

TEST_F(PreflightTest, ThePeakNeedCountsEveryStageOfTheUpgrade) {
  const HandMadeInstaller made = WriteInstaller();
  const std::int64_t need = UpgradePeakNeedBytes(kInstallerFileName, 4096);
  // The extractor, the step-up file and the archive as long, the container
  // and its files at its size: all on the disk at the end.
  const std::int64_t stages = made.extractorBytes + 2 * made.stepUpBytes + 2 * made.containerBytes;
  EXPECT_GE(need, stages);
  // Each of the seven writes rounded up to a block, and the margin.
  EXPECT_LE(need, stages + 2 * 7 * 4096 + stages / 256 + 256 * 1024);
  EXPECT_EQ(FreeFileNumber(), 1) << "the installer was left open";

  // What an earlier run left at the temporaries' names is replaced: its room
  // is taken already.
  WriteHostFile(kStepUpArchiveFileName, std::string(static_cast<std::size_t>(made.stepUpBytes), 'z'));
  WriteHostFile(kContainerFileName, std::string(static_cast<std::size_t>(made.containerBytes), 'z'));
  const std::int64_t withLeftovers = UpgradePeakNeedBytes(kInstallerFileName, 4096);
  EXPECT_LE(withLeftovers, need - made.containerBytes);
}

TEST_F(PreflightTest, AnInstallerWithoutAReadableArchiveCountsWhatItCanRead) {
  WriteHostFile(kInstallerFileName, PatternBytes(5000, 2) + RawRecord(kExtractorFileName, PatternBytes(30000, 3)) +
                                        RawRecord(kStepUpFileName, PatternBytes(20000, 4)) + RawTrailer(5000));
  const std::int64_t need = UpgradePeakNeedBytes(kInstallerFileName, 4096);
  EXPECT_GE(need, 30000 + 2 * 20000);
  EXPECT_LT(need, 30000 + 2 * 20000 + 512 * 1024);
  EXPECT_LT(UpgradePeakNeedBytes("missing.exe", 4096), 512 * 1024);
}

TEST(RoomShortfallTest, SaysBothFiguresAndWhatToDo) {
  EXPECT_EQ(RoomShortfallDetail(401'200'000, 201'900'000),
            "needs 402 MB, 201 MB are free: free some space and run upgr62.exe again");
  EXPECT_EQ(RoomShortfallDetail(1'000'001, 1'000'000), "needs 2 MB, 1 MB is free: free some space and run upgr62.exe again");
  EXPECT_EQ(RoomShortfallDetail(10, -5), "needs 1 MB, 0 MB are free: free some space and run upgr62.exe again");
}

}  // namespace
}  // namespace qel::test
