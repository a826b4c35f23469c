// A product directory inside a guard directory, for runs of the whole
// installer on hostile or damaged input: the trees before and after a run,
// and the checks that hold whatever the input was.
//
//   guard/            files of its own, which no run may touch
//   guard/product/    the old installation, its qel.vrs and the upgr62.exe under test
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/scripted/scripted_front_end.h"

namespace qel::test {

// Every entry below a directory: regular files with their bytes, symbolic
// links as "-> target", directories as "<dir>". Keys are relative host paths.
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const std::filesystem::path& root);

// The demo's plus edition (the new versions) and its old installation.
const Tree& DemoPlusEdition();
const Tree& DemoInstallation();

std::string OldVersionFileBytes();  // the default line and CR LF
std::string NewVersionFileBytes();  // the plus line and CR LF

// The files an upgrade writes for itself (pkunzip.exe and qel62pls.*); a
// failed upgrade may leave them, a successful one leaves only pkunzip.exe.
bool IsUpgradeTemporary(const std::string& relativePath);

struct GuardedProduct {
  std::filesystem::path guard;
  std::filesystem::path product;
};

// Makes guard/ and guard/product/ below root: the product holds the files of
// installation, qel.vrs with the default line and a copy of installer as
// upgr62.exe; the guard holds a file of its own besides.
GuardedProduct MakeGuardedProduct(const std::filesystem::path& root, const Tree& installation,
                                  const std::filesystem::path& installer);
void WriteTree(const std::filesystem::path& root, const Tree& tree);

// How a run of the installer ended, as the user saw it.
enum class Ending { kSuccessBox, kFailureBox, kErrorReport, kNoBox };
const char* EndingName(Ending ending);

struct RunOutcome {
  int status = -1;
  Ending ending = Ending::kNoBox;
  bool sawSuccessBox = false;  // also when the run then ended in an error report
  std::string report;          // the run-time error report, if any
};

// The ending read from what the front end saw at its waits and at the close.
RunOutcome OutcomeOf(int status, const ScriptedFrontEnd& frontEnd);

// Runs the whole installer in-process in product, with the keys of an upgrade:
// "1", Enter, "y", Enter, then a key for the final box.
RunOutcome RunUpgradeIn(const std::filesystem::path& product, ScriptedFrontEnd& frontEnd);
RunOutcome RunUpgradeIn(const std::filesystem::path& product);

// A directory of test inputs kept in the build directory between test runs
// (each test is a process of its own, and making the inputs takes longer than
// the test): QEL_BINARY_DIR/<name>-<hash of the key's bytes>, made by `make`
// in a fresh directory when missing. Empty when `make` fails.
std::filesystem::path MadeOnce(const std::string& name, const std::string& keyBytes,
                               const std::function<bool(const std::filesystem::path&)>& make);
// The bytes of a file, for a key.
std::string FileBytes(const std::filesystem::path& path);

// Runs `run` in a forked child, so that limits, signals and user set for the
// run stay there, and hands back its outcome. A child that throws or dies is
// an outcome with status -1 and the reason as its report.
RunOutcome RunInChild(const std::function<RunOutcome()>& run);

// What is wrong with the trees after a run; empty when all is well.
//  - guard: every entry outside the product as before (except `ignored` names).
//  - product: every file that was there is its old version or its new one
//    (from newEdition), whole; every other file is a new version, an upgrade
//    temporary or one of `extraFiles`; qel.vrs holds the old line or the new
//    one; an extractor left behind is the whole extractor.
struct TreeCheck {
  const Tree* newEdition = &DemoPlusEdition();
  std::set<std::string> ignoredInGuard;  // entries the test itself writes there
  std::set<std::string> extraFiles;      // product files a case may leave besides
  // Files the installer's rules leave damaged, with the bytes they must hold
  // (a record cut short is written zero-padded to its declared length).
  std::map<std::string, std::string> damagedByTheRules;
  bool temporariesMayRemain = true;      // false: qel62pls.cab, .cod and .zip must be gone
};
std::vector<std::string> TreeProblems(const Tree& guardBefore, const Tree& guardAfter,
                                      const Tree& productBefore, const Tree& productAfter,
                                      const TreeCheck& check);

// Files of newEdition that the product holds in their new version.
std::set<std::string> FilesAtNewVersion(const Tree& productAfter, const Tree& newEdition);

}  // namespace qel::test
