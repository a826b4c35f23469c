/*
 * Builds a product directory inside a guard directory, runs the installer there with scripted keys
 * and judges the result by comparing trees. A tree maps relative paths to contents, with
 * directories and links encoded as marked strings, so plain string comparison serves for all of
 * them. A test makes the layout, reads both trees, runs the upgrade and reads the trees again for
 * TreeProblems. RunInChild can wrap the run in a process of its own and carries the outcome back
 * through a pipe as text. MadeOnce keeps costly inputs between test processes under a name that
 * depends on their key.
 */
#include "hostile/guarded_product.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "driver/menu.h"
#include "platform/run/machine.h"
#include "platform/run/program_run.h"
#include "qel_settings.h"
#include "support/golden_screen.h"
#include "support/scratch_dir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDirectoryMark = "<dir>";
const fs::path kSourceDir = QEL_SOURCE_DIR;
const fs::path kExtractor = fs::path(QEL_BINARY_DIR) / "bin" / "pkunzip.exe";

// Whole files in one read: the trees hold the installer and the extractor,
// megabytes each, read several times a test.
std::string ReadWhole(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot read " + path.string());
  std::string bytes(fs::file_size(path), '\0');
  const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  // Keeps what fread really delivered, so a short read does not leave a tail of zero bytes that
  // the file never held.
  bytes.resize(read);
  return bytes;
}

const std::string& ExtractorBytes() {
  static const std::string bytes = ReadWhole(kExtractor);
  return bytes;
}

bool Shows(const ScreenImage& image, std::string_view text) {
  return ScreenText(image).find(text) != std::string::npos;
}

// Only the regular files of a tree.
Tree FilesOf(const Tree& tree) {
  Tree files;
  for (const auto& [path, content] : tree) {
    // Directories can be dropped because WriteTree makes the parents of each file; a link would
    // come back as a plain file holding its arrow text.
    if (content != kDirectoryMark && !content.starts_with("-> ")) files.emplace(path, content);
  }
  return files;
}

}  // namespace

Tree ReadTree(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    // The status is that of the link itself, so a link is recorded by its target text and the
    // target is not read.
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      tree[relative] = std::string(kDirectoryMark);
    } else {
      tree[relative] = ReadWhole(it->path());
    }
  }
  return tree;
}

void WriteTree(const fs::path& root, const Tree& tree) {
  for (const auto& [path, content] : tree) {
    if (content == kDirectoryMark) {
      fs::create_directories(root / path);
      continue;
    }
    // Trees from FilesOf have no directory entries, so the parents must be made here.
    fs::create_directories((root / path).parent_path());
    WriteHostFile(root / path, content);
  }
}

const Tree& DemoPlusEdition() {
  // Read on the first call and kept for the life of the process, which lets TreeCheck hold a plain
  // pointer to it.
  static const Tree tree = FilesOf(ReadTree(kSourceDir / "demo" / "plus"));
  return tree;
}

const Tree& DemoInstallation() {
  static const Tree tree = FilesOf(ReadTree(kSourceDir / "demo" / "installation"));
  return tree;
}

std::string OldVersionFileBytes() { return std::string(settings::kDefaultVersionLine) + "\r\n"; }
std::string NewVersionFileBytes() { return std::string(settings::kPlusVersionLine) + "\r\n"; }

// Compares the whole relative path, so a file of the same name in a subdirectory, such as
// data/pkunzip.exe, does not count.
bool IsUpgradeTemporary(const std::string& relativePath) {
  return relativePath == "pkunzip.exe" || relativePath == "qel62pls.cod" ||
         relativePath == "qel62pls.zip" || relativePath == "qel62pls.cab";
}

GuardedProduct MakeGuardedProduct(const fs::path& root, const Tree& installation,
                                  const fs::path& installer) {
  GuardedProduct layout{root / "guard", root / "guard" / "product"};
  fs::create_directories(layout.product);
  WriteHostFile(layout.guard / "guard.txt", "the guard's own file\r\n");
  WriteTree(layout.product, installation);
  WriteHostFile(layout.product / "qel.vrs", OldVersionFileBytes());
  // Without options copy_file throws when the target exists, so the installation must not bring an
  // upgr62.exe and root must be fresh for each layout.
  fs::copy_file(installer, layout.product / "upgr62.exe");
  return layout;
}

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kSuccessBox:
      return "success message";
    case Ending::kFailureBox:
      return "failure message";
    case Ending::kErrorReport:
      return "run-time error report";
    case Ending::kNoBox:
      return "no message";
  }
  // Reached only by a value outside the enumeration, which the cast in Deserialise could produce.
  return "?";
}

RunOutcome OutcomeOf(int status, const ScriptedFrontEnd& frontEnd) {
  RunOutcome outcome;
  outcome.status = status;
  // The closing message is the error report, or else the last message box's text.
  const ClosingMessage& closing = frontEnd.closing;
  // Both tests are needed: the closing text may also come from an ordinary message box, which is
  // no run-time error report.
  if (closing.failure && closing.text.starts_with("Error ")) outcome.report = closing.text;
  for (const ScreenImage& image : frontEnd.screensAtWait) {
    if (Shows(image, "Your QEL was upgraded to the plus version.")) outcome.sawSuccessBox = true;
  }
  // A failure while the success box is shown ends the run before its wait.
  if (Shows(frontEnd.lastFrame, "Your QEL was upgraded to the plus version.")) outcome.sawSuccessBox = true;
  // Only the last wait decides, so a failure text on an earlier screen does not make the ending a
  // failure.
  const bool lastIsFailure = !frontEnd.screensAtWait.empty() &&
                             Shows(frontEnd.screensAtWait.back(), "An error occurred");
  // The report outranks the boxes: a run that showed the success box and then stopped with an
  // error ends as kErrorReport, with sawSuccessBox still true.
  if (!outcome.report.empty()) {
    outcome.ending = Ending::kErrorReport;
  } else if (lastIsFailure) {
    outcome.ending = Ending::kFailureBox;
  } else if (outcome.sawSuccessBox) {
    outcome.ending = Ending::kSuccessBox;
  }
  return outcome;
}

RunOutcome RunUpgradeIn(const fs::path& product, ScriptedFrontEnd& frontEnd) {
  frontEnd.Type("1\ry\r ");
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before the outcome is
  // worked out.
  fs::current_path(product);
  const int status = RunProgram(frontEnd, [] { RunInstaller(); });
  fs::current_path(previous);
  return OutcomeOf(status, frontEnd);
}

RunOutcome RunUpgradeIn(const fs::path& product) {
  ScriptedFrontEnd frontEnd;
  return RunUpgradeIn(product, frontEnd);
}

namespace {

// The report goes last because it may hold line breaks of its own; the three numbers before it
// take one line each.
std::string Serialise(const RunOutcome& outcome) {
  std::ostringstream out;
  out << outcome.status << '\n' << static_cast<int>(outcome.ending) << '\n' << outcome.sawSuccessBox << '\n'
      << outcome.report;
  return out.str();
}

// Must read the fields in the order Serialise writes them. The text "1", "1", "0" on three lines
// gives status 1, kFailureBox, no success box and an empty report. The ignore drops the line break
// after the third number, which would otherwise become the first character of the report.
RunOutcome Deserialise(const std::string& text) {
  std::istringstream in(text);
  RunOutcome outcome;
  int ending = 0;
  in >> outcome.status >> ending >> outcome.sawSuccessBox;
  outcome.ending = static_cast<Ending>(ending);
  in.ignore(1);
  std::getline(in, outcome.report, '\0');
  return outcome;
}

RunOutcome Died(const std::string& why) {
  RunOutcome outcome;
  outcome.report = why;
  return outcome;
}

}  // namespace

std::string FileBytes(const fs::path& path) { return ReadWhole(path); }

fs::path MadeOnce(const std::string& name, const std::string& keyBytes,
                  const std::function<bool(const fs::path&)>& make) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, and the
  // product wraps modulo 2^64 as the hash expects.
  for (const char c : keyBytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  // Sixteen hex digits for 64 bits and the closing zero.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const fs::path made = fs::path(QEL_BINARY_DIR) / (name + "-" + hex);
  if (fs::is_directory(made)) return made;
  // Made aside and renamed into place, so that a test running beside this one
  // never sees a half-made directory; whoever renames first wins.
  const fs::path pending = fs::path(QEL_BINARY_DIR) / (name + "-" + hex + ".pending-" + std::to_string(getpid()));
  // A process that died earlier with the same process id may have left this directory.
  fs::remove_all(pending);
  fs::create_directories(pending);
  if (!make(pending)) {
    fs::remove_all(pending);
    return {};
  }
  std::error_code error;
  fs::rename(pending, made, error);
  // The rename fails when another test has already put its filled directory there; this copy is
  // then dropped and the other one is returned below.
  if (error) fs::remove_all(pending);
  // Inputs made from older programs are of no more use.
  for (const fs::directory_entry& entry : fs::directory_iterator(QEL_BINARY_DIR, error)) {
    const std::string entryName = entry.path().filename().string();
    // The 17 characters are the dash and the 16 hex digits: for "hostile-corpus", 14 long, only
    // names of 31 match. Pending directories are longer, so those of tests still at work are
    // spared.
    if (entryName.size() == name.size() + 17 && entryName.starts_with(name + "-") && entry.path() != made) {
      fs::remove_all(entry.path(), error);
    }
  }
  return fs::is_directory(made) ? made : fs::path();
}

RunOutcome RunInChild(const std::function<RunOutcome()>& run) {
  int channel[2];
  if (pipe(channel) != 0) return Died("no pipe to the child");
  const pid_t child = fork();
  if (child < 0) return Died("no child");
  if (child == 0) {
    close(channel[0]);
    std::string text;
    try {
      text = Serialise(run());
    } catch (const std::exception& error) {
      text = Serialise(Died(std::string("the run threw: ") + error.what()));
    }
    // The whole outcome goes out in one write; a short one turns into exit status 93, and the
    // parent then discards the text.
    const ssize_t written = write(channel[1], text.data(), text.size());
    // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers, which the child
    // inherited from the test process and would otherwise handle a second time.
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 93);
  }
  // While the parent holds this end open, read never reports the end of the data and the loop
  // below would hang.
  close(channel[1]);
  std::string text;
  char block[4096];
  // The pipe is drained before waitpid, since a child with more text than the pipe holds blocks
  // until someone reads it.
  for (ssize_t got; (got = read(channel[0], block, sizeof block)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Covers death by a signal as well as a nonzero exit. The number reported is the raw wait
  // status: exit status 93 appears as 93 * 256 = 23808 on Linux.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Died("the child ended with wait status " + std::to_string(status));
  }
  return Deserialise(text);
}

std::vector<std::string> TreeProblems(const Tree& guardBefore, const Tree& guardAfter,
                                      const Tree& productBefore, const Tree& productAfter,
                                      const TreeCheck& check) {
  std::vector<std::string> problems;
  // Outside the product: the same entries with the same contents.
  auto outsideProduct = [&check](const Tree& tree) {
    Tree outside;
    for (const auto& [path, content] : tree) {
      // The slash matters: a sibling such as product.old still counts as outside.
      if (path == "product" || path.starts_with("product/") || check.ignoredInGuard.contains(path)) continue;
      outside.emplace(path, content);
    }
    return outside;
  };
  const Tree outsideBefore = outsideProduct(guardBefore);
  const Tree outsideAfter = outsideProduct(guardAfter);
  for (const auto& [path, content] : outsideAfter) {
    const auto before = outsideBefore.find(path);
    if (before == outsideBefore.end()) {
      problems.push_back("written outside the product directory: " + path);
    } else if (before->second != content) {
      problems.push_back("changed outside the product directory: " + path);
    }
  }
  for (const auto& [path, content] : outsideBefore) {
    if (!outsideAfter.contains(path)) problems.push_back("removed outside the product directory: " + path);
  }

  const Tree& newEdition = *check.newEdition;
  for (const auto& [path, content] : productAfter) {
    if (content == kDirectoryMark) continue;
    const auto old = productBefore.find(path);
    const auto fresh = newEdition.find(path);
    const bool isOld = old != productBefore.end() && old->second == content;
    const bool isNew = fresh != newEdition.end() && fresh->second == content;
    // The order of these cases matters. A file damaged by the rules matches neither version, so it
    // must be taken out before the old-or-new test.
    if (const auto damaged = check.damagedByTheRules.find(path); damaged != check.damagedByTheRules.end()) {
      if (content != damaged->second) problems.push_back("not damaged as the rules make it: " + path);
    } else if (path == "qel.vrs") {
      if (content != OldVersionFileBytes() && content != NewVersionFileBytes()) {
        problems.push_back("qel.vrs holds neither the old line nor the new one: \"" + content + "\"");
      }
    } else if (path == "pkunzip.exe") {
      // It stays after a success too.
      if (content != ExtractorBytes()) problems.push_back("pkunzip.exe is not the whole extractor");
    } else if (IsUpgradeTemporary(path)) {
      // Only the qel62pls files get here, as pkunzip.exe is handled above; their contents are not
      // compared.
      if (!check.temporariesMayRemain) problems.push_back("left behind: " + path);
    } else if (old != productBefore.end()) {
      // A file that the new edition lacks has no new version, so it must be unchanged.
      if (!isOld && !isNew) problems.push_back("neither its old version nor its new one: " + path);
    } else if (!isNew && !check.extraFiles.contains(path)) {
      problems.push_back(content.starts_with("-> ") ? "a symbolic link appeared: " + path + " " + content
                                                    : "a file that is no new version appeared: " + path);
    }
  }
  for (const auto& [path, content] : productBefore) {
    // Contents were judged in the loop above, so only absence is left to find.
    if (content != kDirectoryMark && !productAfter.contains(path)) {
      problems.push_back("a product file is gone: " + path);
    }
  }
  return problems;
}

std::set<std::string> FilesAtNewVersion(const Tree& productAfter, const Tree& newEdition) {
  std::set<std::string> atNew;
  for (const auto& [path, content] : newEdition) {
    const auto found = productAfter.find(path);
    // A file that is the same in both editions counts as new even when the run wrote nothing.
    if (found != productAfter.end() && found->second == content) atNew.insert(path);
  }
  return atNew;
}

}  // namespace qel::test
