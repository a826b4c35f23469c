#include "driver/administration.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "core/kit_names.h"
#include "core/log_file.h"
#include "driver/journal.h"
#include "driver/menu.h"
#include "driver/preflight.h"
#include "driver/rehearsal.h"
#include "driver/upgrade.h"
#include "driver/version_verdict.h"
#include "files/release_settings.h"
#include "files/version_file.h"
#include "payload/upgrade_preflight.h"
#include "platform/dos_files/file_changes.h"
#include "platform/dos_files/files.h"
#include "platform/errors/program_steps.h"
#include "platform/errors/run_time_error.h"
#include "platform/run/closing_message.h"
#include "platform/run/program_image.h"
#include "platform/run/program_run.h"
#include "platform/run/scratch_space.h"
#include "platform/terminal/headless_front_end.h"
#include "platform/terminal/host_front_end.h"

namespace qel {
namespace {

constexpr int kUsageStatus = 2;
constexpr const char* kApplicationName = "QEL V6.2plus upgrade";

std::string ShownProgramName(const std::string& programPath) {
  const std::string name = programPath.substr(programPath.find_last_of("/\\") + 1);
  return name.empty() ? kInstallerFileName : name;
}

// The installer file a proof reads: the one the user named to start it, or,
// started by a bare name (through PATH), upgr62.exe in the current directory,
// the one the upgrade itself reads.
std::string InstallerToProve(const std::string& programPath) {
  if (programPath.find_first_of("/\\") != std::string::npos && IsHostRegularFile(programPath)) return programPath;
  return kInstallerFileName;
}

std::string Hex(const ReleaseChecksum& checksum) {
  std::string hex;
  for (const std::uint8_t byte : checksum) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

int PrintVersion(const std::string& name) {
  const ReadReleaseBlock block = ReadProgramReleaseBlock();
  const ReleaseSettings settings = ProgramReleaseSettings();
  const char* system = kThisInstallersKind == ProgramKind::kWindowsInstaller ? "Windows" : "Linux";
  std::printf("%s %s (%s, x86-64)\n", name.c_str(), QEL_KIT_VERSION, system);
  std::printf("support address: %s\n", settings.supportAddress.c_str());
  std::printf("installed line:  %s\n", settings.installedLine.c_str());
  std::printf("plus line:       %s\n", settings.plusLine.c_str());
  switch (block.state) {
    case ReleaseBlockState::kFilled:
      std::printf("packed by:       upgr62-pack %s\n", block.filled.kitVersion.c_str());
      std::printf("checksum:        %s\n", Hex(block.filled.checksum).c_str());
      break;
    case ReleaseBlockState::kEmpty: std::printf("checksum:        none (not packed: the build's settings)\n"); break;
    case ReleaseBlockState::kDamaged: std::printf("checksum:        unreadable: the release block is damaged\n"); break;
  }
  return 0;
}

int RunCheck(const std::string& programPath, bool list) {
  const std::string installer = InstallerToProve(programPath);
  const Rehearsal rehearsal = RehearseUpgrade(installer);
  if (!rehearsal.sound) {
    std::fprintf(stderr, "%s\n", rehearsal.problem.c_str());
    return 1;
  }
  if (list) {
    for (const RehearsedFile& file : rehearsal.plusFiles) {
      // As the packer's listing names them: the records' own DOS names.
      std::string name = file.name;
      for (char& c : name) c = c == '/' ? '\\' : c;
      std::printf("%-50s %12llu\n", name.c_str(), static_cast<unsigned long long>(file.size));
    }
    return 0;
  }
  std::uint64_t bytes = 0;
  for (const RehearsedFile& file : rehearsal.plusFiles) bytes += file.size;
  std::printf("%s is sound: checksum, payload and step-up archive proved; %zu plus files, %llu bytes\n",
              installer.c_str(), rehearsal.plusFiles.size(), static_cast<unsigned long long>(bytes));
  return 0;
}

struct OpenedJournal {
  Journal journal;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log{nullptr, std::fclose};
};

// Opens the log where one is asked for; false (and the reason on the
// standard error) when it cannot be.
bool OpenJournal(const InstallerCommand& command, const std::string& name, OpenedJournal& opened) {
  opened.journal.programName = name;
  if (!command.logPath) return true;
  OpenedLog log = OpenLogFile(*command.logPath);
  if (log.file == nullptr) {
    std::fprintf(stderr, "%s: the log %s cannot be written: %s; name another FILE.\n", name.c_str(),
                 command.logPath->c_str(), log.problem.c_str());
    return false;
  }
  opened.log.reset(log.file);
  opened.journal.log = log.file;
  return true;
}

// What the run did, for the log's last line.
std::string OutcomeOf(const Journal& journal, int status) {
  if (!journal.outcome.empty()) return journal.outcome;
  if (status == 0) {
    return journal.lastStep == ProgramStep::kWriteVersionLine ? "upgraded" : "not upgraded";
  }
  return status == 1 ? "failed" : "error";
}

// Reads qel.vrs's first line without making the file, and judges it.
VersionJudgement JudgeHere(const InstallerCommand& command, std::optional<std::string>& before) {
  const AtProgramStep step(ProgramStep::kReadVersionFile);
  if (NameExists(kVersionFileName)) before = ReadVersionLine();
  return JudgeVersionFile(before, ProgramReleaseSettings(), command.force, command.again);
}

// Where the judgement stops the run, it ends here: refused (1) or already upgraded (0).
void EndUnlessUpgrading(const VersionJudgement& judgement, Journal& journal) {
  if (judgement.verdict == VersionVerdict::kUpgrade) {
    JournalNote(journal, judgement.why);
    return;
  }
  const bool refused = judgement.verdict == VersionVerdict::kRefused;
  journal.outcome = refused ? "refused" : "already upgraded";
  LeaveClosingMessage(judgement.why, refused);
  EndProgram(refused ? 1 : 0);
}

// A face with the journal told of each step and of the extractor's output.
UpgradeFace Journalled(UpgradeFace face, Journal& journal) {
  face.stepBegins = [&journal](ProgramStep step) { JournalStep(journal, step); };
  face.extractorRan = [&journal](std::optional<int>) {
    // The extractor's own output is the container; the installer writes the rest.
    if (NameExists(kContainerFileName)) JournalFile(journal, FileChange::kWritten, HostPath(kContainerFileName));
  };
  return face;
}

UpgradeFace UnattendedFace() {
  UpgradeFace face;
  // The administrator who starts an unattended upgrade has answered the
  // disk-space question by starting it.
  face.confirmDiskSpace = [] { return true; };
  face.closingRepeatsFailure = true;
  face.showMessage = [](std::string_view, const std::function<void()>& whileShown) {
    if (whileShown) whileShown();
  };
  return face;
}

int RunUnattended(const InstallerCommand& command, const std::string& name) {
  OpenedJournal opened;
  if (!OpenJournal(command, name, opened)) return 1;
  Journal& journal = opened.journal;
  journal.stages = stderr;
  JournalStart(journal, "unattended");
  std::optional<std::string> before;
  const std::unique_ptr<FrontEnd> frontEnd = OpenHeadlessFrontEnd(stderr);
  const int status = RunProgram(*frontEnd, [&] {
    const VersionJudgement judgement = JudgeHere(command, before);
    EndUnlessUpgrading(judgement, journal);
    const WatchingFileChanges watching(
        [&journal](FileChange change, std::string_view hostPath) { JournalFile(journal, change, hostPath); });
    if (!before) {
      JournalStep(journal, ProgramStep::kReadVersionFile);
      ReadVersionLine();  // --force without qel.vrs: made as the screens make it
    }
    RunUpgrade(Journalled(UnattendedFace(), journal));
  });
  JournalEnd(journal, OutcomeOf(journal, status), status, before, FirstLineOfFile(kVersionFileName));
  return status;
}

// What the upgrade would do to one file of the product directory.
std::string_view WouldDo(const std::string& productName, const std::string& sha256) {
  if (!HostPathExists(productName)) return "add";
  const std::optional<FileDigest> there = DigestOfFile(productName);
  return there && !sha256.empty() && there->sha256 == sha256 ? "keep" : "replace";
}

// Whether the installer the user started is the one in the current
// directory, the one the upgrade itself would read.
bool IsTheProductsInstaller(const std::string& installer) {
  return SameHostFile(installer, kInstallerFileName);
}

// What the upgrade proves before its first write and before its first
// product file, here in the product directory, from what the rehearsal
// found: the room its peak needs against the room this user has (short of
// it, the disk-full report the upgrade gives), and every plus file's place
// (an obstacle named as the upgrade names it, status 1).
int ProveHere(const Rehearsal& rehearsal, FrontEnd& frontEnd, Journal& journal) {
  return RunProgram(frontEnd, [&rehearsal, &journal] {
    const std::optional<FreeRoom> room = FreeBytesForUpgrade();
    {
      const AtProgramStep step(ProgramStep::kMeasureRoom);
      if (room) {
        JournalNote(journal, "room: the upgrade needs " + std::to_string(rehearsal.peakNeedBytes) + " bytes at its peak, " +
                                 std::to_string(room->freeBytes) + " are free");
        if (rehearsal.peakNeedBytes > room->freeBytes) {
          throw RuntimeError(kDiskFull, CurrentProgramStep(),
                             RoomShortfallDetail(rehearsal.peakNeedBytes, room->freeBytes));
        }
      }
    }
    const AtProgramStep step(ProgramStep::kProveContainer);
    const ContainerProof proof = ProveRecords(rehearsal.records, room ? room->blockBytes : 4096);
    if (!proof.obstacles.empty()) {
      std::string lines = UpgradeFailureMessage();
      for (const Obstacle& obstacle : proof.obstacles) lines += "\n" + obstacle.closingLine;
      LeaveClosingMessage(lines + "\n" + RerunLine(), true);
      EndProgram(1);
    }
    EndProgram(0);
  });
}

// A dry run rehearses the installer the user started, which need not lie in
// the product directory yet: a deployment tool may try it from elsewhere
// before it copies it in.
int RunDryRun(const InstallerCommand& command, const std::string& name, const std::string& programPath) {
  const std::string installer = InstallerToProve(programPath);
  const bool inProduct = IsTheProductsInstaller(installer);
  OpenedJournal opened;
  if (!OpenJournal(command, name, opened)) return 1;
  Journal& journal = opened.journal;
  journal.stages = stderr;
  JournalStart(journal, "dry-run");
  std::optional<std::string> before;
  bool upgrading = false;
  // The checks of the unattended upgrade, here in the product directory;
  // nothing is written (a missing qel.vrs stays missing).
  const std::unique_ptr<FrontEnd> frontEnd = OpenHeadlessFrontEnd(stderr);
  int status = RunProgram(*frontEnd, [&] {
    const VersionJudgement judgement = JudgeHere(command, before);
    EndUnlessUpgrading(judgement, journal);
    upgrading = true;
    JournalNote(journal, "proving " + installer);
    if (const PreflightFinding finding = Preflight(inProduct ? kInstallerFileName : ""); !finding.sound) {
      journal.outcome = "failed";
      LeaveClosingMessage(finding.closingLine + "\n" + UpgradeFailureMessage(), true);
      EndProgram(1);
    }
    EndProgram(0);
  });
  if (status == 0 && upgrading) {
    JournalNote(journal, "rehearsing the upgrade in the system's temporary directory");
    const Rehearsal rehearsal = RehearseUpgrade(installer);
    if (!rehearsal.sound) {
      std::fprintf(stderr, "%s\n%s\n", rehearsal.problem.c_str(), UpgradeFailureMessage().c_str());
      journal.outcome = "failed";
      status = 1;
    } else {
      status = ProveHere(rehearsal, *frontEnd, journal);
    }
    if (status != 0) {
      journal.outcome = "failed";
    } else {
      std::printf("%-8s %-50s %s\n", WouldDo(kExtractorFileName, "").data(), kExtractorFileName, "(the extractor; stays)");
      for (const char* temporary : {kStepUpFileName, kStepUpArchiveFileName, kContainerFileName}) {
        std::printf("%-8s %-50s %s\n", "make", temporary, "(a temporary file; removed after success)");
      }
      for (const RehearsedFile& file : rehearsal.plusFiles) {
        std::printf("%-8s %-50s %12llu\n", WouldDo(file.name, file.sha256).data(), file.name.c_str(),
                    static_cast<unsigned long long>(file.size));
      }
      std::printf("%-8s %-50s %s\n", before ? "replace" : "add", kVersionFileName, "(the plus version line)");
      JournalNote(journal, "dry run: the upgrade would go ahead; nothing was written");
      journal.outcome = "would upgrade";
    }
  }
  JournalEnd(journal, OutcomeOf(journal, status), status, before, before);
  return status;
}

// The screens as without options, with the log written beside them.
int RunScreensWithLog(const InstallerCommand& command, const std::string& name, const std::string& programPath) {
  std::unique_ptr<FrontEnd> frontEnd;
  try {
    frontEnd = OpenHostFrontEnd(kApplicationName);
  } catch (const std::exception& error) {
    ReportRefusalToStart(programPath.c_str(), error.what());
    return 1;
  }
  OpenedJournal opened;
  OpenedLog log = OpenLogFile(*command.logPath);
  if (log.file == nullptr) {
    // The terminal is given back first, so that the reason stays readable.
    frontEnd->Close(ClosingMessage{name + ": the log " + *command.logPath + " cannot be written: " + log.problem +
                                       "; name another FILE.",
                                   true});
    return 1;
  }
  opened.log.reset(log.file);
  Journal& journal = opened.journal;
  journal.programName = name;
  journal.log = log.file;
  JournalStart(journal, "screens");
  const std::optional<std::string> before = FirstLineOfFile(kVersionFileName);
  const WatchingFileChanges watching(
      [&journal](FileChange change, std::string_view hostPath) { JournalFile(journal, change, hostPath); });
  const UpgradeFace face = Journalled(ScreensFace(), journal);
  const int status = RunProgram(*frontEnd, [&face] { RunInstallerWith(face); });
  JournalEnd(journal, OutcomeOf(journal, status), status, before, FirstLineOfFile(kVersionFileName));
  return status;
}

}  // namespace

int RunInstallerCommand(const InstallerCommand& command, const std::string& programPath) {
  const std::string name = ShownProgramName(programPath);
  switch (command.action) {
    case InstallerAction::kWrong:
      std::fprintf(stderr, "%s: %s\n%s%s --help tells more.\n", name.c_str(), command.wrong.c_str(),
                   InstallerSynopsis(name).c_str(), name.c_str());
      return kUsageStatus;
    case InstallerAction::kHelp: std::fputs(InstallerUsage(name).c_str(), stdout); return 0;
    case InstallerAction::kVersion: return PrintVersion(name);
    case InstallerAction::kCheck: return RunCheck(programPath, false);
    case InstallerAction::kList: return RunCheck(programPath, true);
    case InstallerAction::kDryRun: return RunDryRun(command, name, programPath);
    case InstallerAction::kUnattended: return RunUnattended(command, name);
    case InstallerAction::kScreens: return RunScreensWithLog(command, name, programPath);
  }
  return kUsageStatus;
}

}  // namespace qel
