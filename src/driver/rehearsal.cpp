#include "driver/rehearsal.h"

#include <optional>

#include "core/kit_names.h"
#include "driver/journal.h"
#include "driver/preflight.h"
#include "files/path_helpers.h"
#include "payload/payload_records.h"
#include "payload/step_up_decoder.h"
#include "platform/command/command.h"
#include "platform/console/front_end.h"
#include "platform/dos_files/file_changes.h"
#include "platform/run/program_run.h"
#include "platform/run/scratch_space.h"

namespace qel {
namespace {

constexpr std::string_view kExtractorCommand = "pkunzip -o qel62pls.zip > nul";

// Shows nothing and keeps the closing message: the rehearsal's own words
// for what went wrong, or the run-time error report.
class KeptClosing final : public FrontEnd {
 public:
  void Present(const ScreenImage&, bool) override {}
  std::optional<DosKey> PollKey() override { return std::nullopt; }
  DosKey WaitKey(KeyWait) override { return DosKey{'\r', 0x1C}; }
  void Beep() override {}
  void Close(const ClosingMessage& message) override { closing = message.text; }
  std::string closing;
};

// A scratch directory of the system's temporary directory, removed with
// what it holds when it goes.
class ScratchDirectory {
 public:
  ScratchDirectory() : path_(MakeScratchDirectory("upgr62-check-").value_or("")) {}
  ~ScratchDirectory() {
    if (!path_.empty()) RemoveScratchDirectory(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// In the scratch directory while it exists; back where the program was after.
class InDirectory {
 public:
  explicit InDirectory(const std::string& directory) : before_(CurrentHostDirectory()) {
    entered_ = before_ && ChangeHostDirectory(directory);
  }
  ~InDirectory() {
    if (entered_) ChangeHostDirectory(*before_);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  bool entered() const { return entered_; }

 private:
  std::optional<std::string> before_;
  bool entered_ = false;
};

std::string RelativeName(std::string_view hostPath) {
  while (hostPath.starts_with("./") || hostPath.starts_with(".\\")) hostPath.remove_prefix(2);
  std::string name(hostPath);
  for (char& c : name) c = c == '\\' ? '/' : c;
  return name;
}

std::string Damaged(const std::string& why) { return std::string(kInstallerFileName) + " is damaged: " + why; }

// The upgrade's steps up to its judgement, in the current directory.
void RehearseHere(std::string& problem, std::vector<std::string>& written, Rehearsal& rehearsal) {
  const PreflightFinding finding = Preflight(kInstallerFileName);
  if (!finding.sound) {
    problem = finding.closingLine;
    EndProgram(1);
  }
  rehearsal.peakNeedBytes = UpgradePeakNeedBytes(kInstallerFileName);
  ExtractPayload(kInstallerFileName, ".\\");
  DecodeStepUpFile(kStepUpFileName, kStepUpArchiveFileName);
  const std::optional<int> status = RunCommand(kExtractorCommand);
  if (!status || *status != 0) {
    problem = Damaged(std::string(kExtractorFileName) + " could not unpack " + kStepUpArchiveFileName +
                      (status ? ": it ended with status " + std::to_string(*status) : ": it could not be started"));
    EndProgram(1);
  }
  rehearsal.records = ContainerPlan(kContainerFileName);
  int result = 0;
  {
    const WatchingFileChanges watching([&written](FileChange change, std::string_view hostPath) {
      if (change == FileChange::kWritten || change == FileChange::kReplaced) written.push_back(RelativeName(hostPath));
    });
    result = ExtractRecords(kContainerFileName, ".\\");
  }
  if (result != 0) {
    problem = Damaged("the plus edition's files could not all be written: " + LastExtractionFailure());
    EndProgram(1);
  }
  if (FileExists(kMarkerFileName) == 0) {
    problem = Damaged(std::string("the unpacked plus edition holds no ") + kMarkerFileName);
    EndProgram(1);
  }
  EndProgram(0);
}

}  // namespace

Rehearsal RehearseUpgrade(const std::string& installerPath) {
  Rehearsal rehearsal;
  if (!IsHostRegularFile(installerPath)) {
    rehearsal.problem = installerPath + " is not there (or not a file); run this in the directory that holds it";
    return rehearsal;
  }
  const ScratchDirectory scratch;
  if (scratch.path().empty() || !CopyHostFile(installerPath, JoinedHostPath(scratch.path(), kInstallerFileName))) {
    rehearsal.problem = "the system's temporary directory cannot take a copy of the installer; check TMPDIR (TEMP "
                        "on Windows) and its free space";
    return rehearsal;
  }
  const InDirectory inScratch(scratch.path());
  if (!inScratch.entered()) {
    rehearsal.problem = "the scratch directory " + scratch.path() + " cannot be entered; check TMPDIR (TEMP on Windows)";
    return rehearsal;
  }
  KeptClosing frontEnd;
  std::string problem;
  std::vector<std::string> written;
  const int status =
      RunProgram(frontEnd, [&problem, &written, &rehearsal] { RehearseHere(problem, written, rehearsal); });
  if (status != 0) {
    rehearsal.problem = problem.empty() ? Damaged(frontEnd.closing) : problem;
    return rehearsal;
  }
  rehearsal.sound = true;
  for (const std::string& name : written) {
    const std::optional<FileDigest> digest = DigestOfFile(name);
    rehearsal.plusFiles.push_back({name, digest ? digest->size : 0, digest ? digest->sha256 : ""});
  }
  return rehearsal;
}

}  // namespace qel
