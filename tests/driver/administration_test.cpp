// The installer's options run in-process on a product directory, with an
// installer the packer built from a stand-in program and the real extractor.
#include "driver/administration.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver/journal.h"
#include "driver/menu.h"
#include "platform/dos_files/file_changes.h"
#include "platform/run/program_run.h"
#include "platform/scripted/scripted_front_end.h"
#include "qel_settings.h"
#include "qel_settings_defaults.h"
#include "support/case_names.h"
#include "support/scratch_dir.h"
#include "support/stand_in_program.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;
using test::ReadHostFile;
using test::WriteHostFile;

// The packer and the extractor are taken from the build tree, so both must be built before these
// tests run.
const fs::path kBin = fs::path(QEL_BINARY_DIR) / "bin";
// The settings hold the bare line; the file on disk ends it with CR LF.
const std::string kInstalledLine = std::string(settings::kDefaultVersionLine) + "\r\n";
const std::string kPlusLine = std::string(settings::kPlusVersionLine) + "\r\n";

// The single quotes keep spaces and other special characters from the shell; the path itself must
// not contain a single quote.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A failed ASSERT leaves only this function, so the caller goes on after a failed command, though
// the test is marked as failed.
void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A QEL 6.2 directory and, beside it, the plus edition its installer carries.
struct Product {
  // Members are initialised in the order of declaration, and the next two are built from work, so
  // it has to stay first. The log lies beside the product directory and so does not show up in the
  // listings of its tree.
  test::ScratchDir work;
  fs::path product = work.path() / "product";
  fs::path log = work.path() / "run.log";

  // An empty versionFile leaves qel.vrs out altogether, which is not the same as an empty file.
  explicit Product(std::string versionFile = kInstalledLine) {
    fs::create_directory(product);
    if (!versionFile.empty()) WriteHostFile(product / "qel.vrs", versionFile);
    WriteHostFile(product / "qel.exe", "old program");
    // The plus edition has one file that replaces an old one, one in a subfolder the product
    // lacks, and one that is new unless a test puts it there first.
    const fs::path plus = work.path() / "plus";
    fs::create_directories(plus / "sub");
    WriteHostFile(plus / "qel.exe", "plus program");
    WriteHostFile(plus / "sub" / "new.dat", std::string(70000, 'n'));
    WriteHostFile(plus / "qel.mgm", "marker");
    const fs::path program = work.path() / "program";
    WriteHostFile(program, test::StandInInstallerProgram());
    // The installer is packed straight into the product directory, where Run starts it under the
    // relative name ./upgr62.exe.
    Shell(Quoted(kBin / "upgr62-pack") + " build --allow-placeholder --program " + Quoted(program) +
          " --extractor " + Quoted(kBin / "pkunzip.exe") + " --plus " + Quoted(plus) + " --output " +
          Quoted(product / "upgr62.exe") + " >/dev/null");
    fs::remove(product / "upgr62.exe.sha256");
  }

  // The working directory belongs to the whole process and is not set back, so each call sets it
  // anew. This is also why the tests pass the log as a path that does not depend on it. The result
  // is the installer's exit status.
  int Run(std::vector<std::string> arguments) {
    fs::current_path(product);
    return RunInstallerCommand(ParseInstallerCommand(arguments, false), "./upgr62.exe");
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::string text = ReadHostFile(log);
    // The text is split at line feeds, and a line feed at the very end adds no empty line, so
    // back() is the last event written. A last line without one is kept as well, because substr
    // stops at the end of the text.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
};

// The "file" lines of a log as (action, name).
std::vector<std::pair<std::string, std::string>> FileChangesOfLog(const std::vector<std::string>& lines) {
  // Skips the quoted key, the colon and the opening quote, four characters besides the key, and
  // reads up to the next quote. Escapes are not undone, so this suits only names without quotes or
  // backslashes, and the key has to be present.
  const auto field = [](const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":\"") + key.size() + 4;
    return line.substr(at, line.find('"', at) - at);
  };
  std::vector<std::pair<std::string, std::string>> changes;
  for (const std::string& line : lines) {
    // rfind with position 0 matches only at the start of the line, so other events are passed
    // over.
    if (line.rfind("{\"event\":\"file\"", 0) == 0) changes.emplace_back(field(line, "action"), field(line, "name"));
  }
  return changes;
}

// These are the words the journal writes in its action field, so that changes seen by the watcher
// can be compared with those read from a log.
std::string ChangeName(FileChange change) {
  switch (change) {
    case FileChange::kWritten: return "written";
    case FileChange::kReplaced: return "replaced";
    case FileChange::kRemoved: return "removed";
    case FileChange::kDirectoryMade: return "directory";
  }
  return "";
}

TEST(UnattendedUpgradeTest, WritesAndRemovesWhatTheScreensDoInTheSameOrder) {
  Product screens;
  std::vector<std::pair<std::string, std::string>> onScreens;
  {
    // The watcher lives only in this inner scope, which closes before the unattended run starts;
    // otherwise that run's changes could end up in the same list.
    const WatchingFileChanges watching([&onScreens](FileChange change, std::string_view path) {
      std::string name(path);
      // The journal leaves a leading ./ out of its names, so it is dropped here too before the
      // lists are compared.
      if (name.rfind("./", 0) == 0) name.erase(0, 2);
      onScreens.emplace_back(ChangeName(change), name);
    });
    fs::current_path(screens.product);
    ScriptedFrontEnd frontEnd("1\ry\r ");
    ASSERT_EQ(RunProgram(frontEnd, [] { RunInstaller(); }), 0);
  }

  Product unattended;
  ASSERT_EQ(unattended.Run({"--unattended", "--log", unattended.log.string()}), 0);
  EXPECT_EQ(test::ListTree(unattended.product), test::ListTree(screens.product));
  EXPECT_EQ(ReadHostFile(unattended.product / "qel.vrs"), kPlusLine);
  EXPECT_EQ(ReadHostFile(unattended.product / "sub" / "new.dat"), std::string(70000, 'n'));
  // The log names the extractor's container besides the installer's own files.
  std::vector<std::pair<std::string, std::string>> logged = FileChangesOfLog(unattended.LogLines());
  const std::pair<std::string, std::string> container{"written", "qel62pls.cab"};
  // The erase is part of the test: it must take out exactly one entry, and the comparison below
  // relies on it being gone.
  ASSERT_EQ(std::erase(logged, container), 1u);
  EXPECT_EQ(logged, onScreens);
  const std::vector<std::string> lines = unattended.LogLines();
  EXPECT_EQ(lines.front().rfind("{\"event\":\"start\",\"mode\":\"unattended\"", 0), 0u) << lines.front();
  // Only the start of the line is compared, because the number of seconds differs from run to run.
  EXPECT_EQ(lines.back().rfind("{\"event\":\"end\",\"outcome\":\"upgraded\",\"status\":0,\"before\":" +
                                   JsonString(settings::kDefaultVersionLine) + ",\"after\":" +
                                   JsonString(settings::kPlusVersionLine) + ",\"seconds\":",
                               0),
            0u)
      << lines.back();
}

// The options leave out --log, which the test adds to every case; outcome is the word expected in
// the log's last line.
struct StopCase {
  std::string name;
  std::string versionFile;  // empty: none
  std::vector<std::string> options;
  int status;
  std::string outcome;
};

class UnattendedStopTest : public ::testing::TestWithParam<StopCase> {};

// Where the upgrade must not go ahead, nothing in the product directory changes.
TEST_P(UnattendedStopTest, WritesNothingInTheProduct) {
  const StopCase& c = GetParam();
  Product product(c.versionFile);
  // Taken after the packer has run, so the installer itself is part of the tree that must stay the
  // same.
  const std::vector<std::string> before = test::ListTree(product.product);
  std::vector<std::string> arguments = c.options;
  arguments.insert(arguments.end(), {"--log", product.log.string()});
  EXPECT_EQ(product.Run(arguments), c.status);
  EXPECT_EQ(test::ListTree(product.product), before);
  if (!c.versionFile.empty()) {
    EXPECT_EQ(ReadHostFile(product.product / "qel.vrs"), c.versionFile);
  }
  EXPECT_NE(product.LogLines().back().find("\"outcome\":\"" + c.outcome + "\""), std::string::npos)
      << product.LogLines().back();
}

// The cases set the limits of the two overrides. --again does not get past another edition, and
// --force does not repeat a finished upgrade. A finished upgrade is status 0, a refusal status 1,
// and a dry run gives the status that fits its answer.
INSTANTIATE_TEST_SUITE_P(
    Directories, UnattendedStopTest,
    ::testing::Values(StopCase{"no version file", "", {"--unattended"}, 1, "refused"},
                      StopCase{"another edition", "QEL 5.0\r\n", {"--unattended"}, 1, "refused"},
                      StopCase{"another edition again", "QEL 5.0\r\n", {"--yes", "--again"}, 1, "refused"},
                      StopCase{"already upgraded", kPlusLine, {"--unattended"}, 0, "already upgraded"},
                      StopCase{"already upgraded forced", kPlusLine, {"--yes", "--force"}, 0, "already upgraded"},
                      StopCase{"dry run", kInstalledLine, {"--dry-run"}, 0, "would upgrade"},
                      StopCase{"dry run without version file", "", {"--dry-run"}, 1, "refused"},
                      StopCase{"dry run forced without version file", "", {"--dry-run", "--force"}, 0,
                               "would upgrade"}),
    test::NameFromMember<&StopCase::name>{});

TEST(UnattendedUpgradeTest, ForceAndAgainUpgradeWhereTheVersionFileWouldStopIt) {
  // Each option is paired with the one state it overrides: --force with no version file, --again
  // with the plus edition's line. A fresh product is built for each, so the second does not start
  // from the first one's result.
  for (const auto& [versionFile, option] : {std::pair{std::string(), "--force"}, std::pair{kPlusLine, "--again"}}) {
    Product product(versionFile);
    EXPECT_EQ(product.Run({"--yes", option}), 0) << option;
    EXPECT_EQ(ReadHostFile(product.product / "qel.vrs"), kPlusLine) << option;
    EXPECT_EQ(ReadHostFile(product.product / "qel.exe"), "plus program") << option;
  }
}

TEST(UnattendedUpgradeTest, AFolderWhereAPlusFileGoesFailsWithStatus1AndKeepsTheVersionLine) {
  Product product;
  // This makes new.dat itself a directory, so the file of that name cannot be put in place.
  fs::create_directories(product.product / "sub" / "new.dat");
  EXPECT_EQ(product.Run({"--unattended", "--log", product.log.string()}), 1);
  // The version line decides whether a later run goes ahead. Had it become the plus line, the next
  // --unattended run would stop at \"already upgraded\" with the files incomplete.
  EXPECT_EQ(ReadHostFile(product.product / "qel.vrs"), kInstalledLine);
  EXPECT_NE(product.LogLines().back().find("\"outcome\":\"failed\",\"status\":1"), std::string::npos);
}

TEST(InstallerDryRunTest, ListsWhatTheUpgradeWouldAddReplaceOrKeep) {
  Product product;
  WriteHostFile(product.product / "qel.mgm", "marker");  // the same bytes as the plus edition's
  const std::vector<std::string> before = test::ListTree(product.product);
  testing::internal::CaptureStdout();
  EXPECT_EQ(product.Run({"--dry-run"}), 0);
  std::fflush(stdout);
  const std::string listed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(test::ListTree(product.product), before);
  // The space after each name keeps it from matching a longer one. pkunzip.exe counts as added
  // because the product has none, and qel.mgm is kept because its bytes are already the same.
  for (const char* line : {"replace  qel.exe ", "add      sub/new.dat ", "keep     qel.mgm ", "add      pkunzip.exe ",
                           "replace  qel.vrs "}) {
    EXPECT_NE(listed.find(line), std::string::npos) << line << " in\n" << listed;
  }
}

// What the upgrade proves before it writes is proved by the dry run too: a
// folder where a plus file goes and a read-only file it replaces are named
// as the upgrade names them, status 1, nothing written.
TEST(InstallerDryRunTest, NamesEveryObstacleAsTheUpgradeWould) {
  Product product;
  // Two obstacles are set up at once, and both have to be named by a single run, so the proof may
  // not stop at the first.
  fs::create_directories(product.product / "sub" / "new.dat");
  fs::permissions(product.product / "qel.exe", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::vector<std::string> before = test::ListTree(product.product);
  testing::internal::CaptureStderr();
  EXPECT_EQ(product.Run({"--dry-run"}), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  fs::permissions(product.product / "qel.exe", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(test::ListTree(product.product), before);
  EXPECT_NE(said.find("room: the upgrade needs "), std::string::npos) << said;
  EXPECT_NE(said.find("sub\\new.dat is a folder where the upgrade puts a file"), std::string::npos) << said;
  if (geteuid() != 0) {  // root may write a read-only file, and the proof knows it
    EXPECT_NE(said.find("qel.exe is read-only"), std::string::npos) << said;
  }
  EXPECT_NE(said.find("once the cause is gone, running upgr62.exe again completes the upgrade"), std::string::npos)
      << said;
}

// The proofs' scratch directories in the system's temporary directory.
std::vector<std::string> Scratches() {
  // On POSIX systems temp_directory_path follows TMPDIR, so this looks into the test's own folder
  // while an OwnTemporaryDirectory lives.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().rfind("upgr62-check-", 0) == 0) names.push_back(entry.path().string());
  }
  return names;
}

// TMPDIR pointed at a folder of the test's own while it lives, so that the
// scratch directories of tests running beside it are not taken for its own.
class OwnTemporaryDirectory {
 public:
  explicit OwnTemporaryDirectory(const fs::path& folder) {
    // The value is copied at once, because the pointer from getenv may no longer be valid after
    // setenv.
    if (const char* was = std::getenv("TMPDIR")) before_ = was;
    // The folder has to exist before TMPDIR is used, since temp_directory_path reports an error
    // for a path that is not a directory.
    fs::create_directories(folder);
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~OwnTemporaryDirectory() {
    if (before_) {
      setenv("TMPDIR", before_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // A copy would restore TMPDIR a second time, possibly while the first object still needs its own
  // setting.
  OwnTemporaryDirectory(const OwnTemporaryDirectory&) = delete;
  OwnTemporaryDirectory& operator=(const OwnTemporaryDirectory&) = delete;

 private:
  // Empty means that TMPDIR was not set; the destructor then removes it instead of leaving it as
  // an empty string.
  std::optional<std::string> before_;
};

TEST(InstallerCheckTest, ProvesASoundInstallerAndListsItsFilesWithoutWritingAnywhere) {
  Product product("");
  // Declared after the product, so it is destroyed first and TMPDIR is back before the scratch
  // directory that holds this folder goes. It also has to come before the first call to Scratches,
  // or the two listings would be of different folders.
  const OwnTemporaryDirectory temporary(product.product.parent_path() / "own-tmp");
  const std::vector<std::string> before = test::ListTree(product.product);
  const std::vector<std::string> temporaryBefore = Scratches();
  testing::internal::CaptureStdout();
  EXPECT_EQ(product.Run({"--check"}), 0);
  EXPECT_EQ(product.Run({"--list"}), 0);
  std::fflush(stdout);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("is sound"), std::string::npos) << shown;
  EXPECT_NE(shown.find("sub\\new.dat                                               70000\n"), std::string::npos)
      << shown;
  EXPECT_EQ(test::ListTree(product.product), before) << "not even a missing qel.vrs is made";
  EXPECT_EQ(Scratches(), temporaryBefore) << "the scratch directory of the proof is gone";
}

TEST(InstallerCheckTest, ADamagedPayloadIsStatus1) {
  Product product;
  const std::string installer = ReadHostFile(product.product / "upgr62.exe");
  // The step-up file's last bytes changed: it no longer decodes to the archive.
  std::string damaged = installer;
  // An exclusive or with a value other than zero always changes the byte, and the file keeps its
  // length, so the damage shows only in the contents.
  damaged[damaged.size() - 20] = static_cast<char>(damaged[damaged.size() - 20] ^ 0x55);
  WriteHostFile(product.product / "upgr62.exe", damaged);
  testing::internal::CaptureStderr();
  EXPECT_EQ(product.Run({"--check"}), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("is damaged"), std::string::npos) << said;
}

}  // namespace
}  // namespace qel
