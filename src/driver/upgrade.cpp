#include "driver/upgrade.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/kit_names.h"
#include "files/path_helpers.h"
#include "files/release_settings.h"
#include "files/version_file.h"
#include "driver/preflight.h"
#include "payload/payload_records.h"
#include "payload/step_up_decoder.h"
#include "payload/upgrade_preflight.h"
#include "platform/command/command.h"
#include "platform/console/console.h"
#include "platform/dos_files/files.h"
#include "platform/dos_files/product_lock.h"
#include "platform/run/closing_message.h"
#include "platform/run/leaving.h"
#include "platform/run/program_run.h"
#include "platform/errors/program_steps.h"
#include "platform/errors/run_time_error.h"
#include "qel_settings.h"
#include "tui/box_text.h"
#include "tui/message_box.h"
#include "tui/progress_box.h"
#include "tui/question_box.h"

namespace qel {
namespace {

constexpr std::string_view kDiskSpaceQuestion =
    "This upgrade will need about 4MB of hard disk space (most of|it temporarily). Are you sure "
    "you have enough space for the|upgrade (y/n) ?";
constexpr std::string_view kSuccessMessage =
    "Your QEL was upgraded to the plus version.||Thank you very much for registering !!";
constexpr std::string_view kExtractorCommand = "pkunzip -o qel62pls.zip > nul";

// Until the disk-space question is answered nothing has been written, so the
// user may leave instead, as with "n".
std::string AskAboutDiskSpace() {
  const LeavingAllowed leaving;
  std::string answer;
  return AskUntilValid("yn", kDiskSpaceQuestion, answer);
}

// The progress box drawn and taken away, each its own step.
void ShowProgressBoxStep() {
  const AtProgramStep step(ProgramStep::kShowProgressBox);
  ShowProgressBox();
}
void RemoveProgressBoxStep() {
  const AtProgramStep step(ProgramStep::kRemoveProgressBox);
  RemoveProgressBox();
}

// A box text as closing lines: each of its lines on one of its own (the
// box keeps its sentences apart, and so do they), without the empty lines
// that space the box.
std::string ClosingLines(std::string_view boxText) {
  std::string lines;
  for (const std::string_view part : BoxTextLines(boxText)) {
    if (!part.empty()) lines += (lines.empty() ? "" : "\n") + std::string(part);
  }
  return lines;
}

// Why the upgrade failed, for after the end, where the box's words are
// repeated: whoever ran it (an administrator after sudo, say) learns what
// to mend before asking for a replacement file. Where the cause lies in
// this computer (a full disk, a file in the way), a rerun completes the
// upgrade once it is gone, and the line says so; a download without the
// plus edition's marker or container stays as it is.
std::string FailureCause(std::optional<int> extractorStatus, int containerResult) {
  constexpr std::string_view kRerun = " Once the cause is gone, running upgr62.exe again completes the upgrade.";
  if (extractorStatus) {
    return "(" + std::string(kExtractorFileName) + " could not unpack " + kStepUpArchiveFileName +
           ": it ended with status " + std::to_string(*extractorStatus) + ".)" + std::string(kRerun);
  }
  if (containerResult != 0) {
    const bool containerThere = FileExists(kContainerFileName) != 0;
    return "(The plus edition's files could not all be written: " + LastExtractionFailure() + ".)" +
           (containerThere ? std::string(kRerun) : std::string());
  }
  return "(The unpacked plus edition holds no " + std::string(kMarkerFileName) + ".)";
}

// Short of room: the disk-full report, before a byte is written. Where the
// host cannot tell the free room, the writes find out.
void RequireRoom(std::int64_t needBytes, const std::optional<FreeRoom>& room) {
  if (room && needBytes > room->freeBytes) {
    throw RuntimeError(kDiskFull, CurrentProgramStep(), RoomShortfallDetail(needBytes, room->freeBytes));
  }
}

std::int64_t BlockBytes(const std::optional<FreeRoom>& room) { return room ? room->blockBytes : 4096; }

// Whatever stands in the way is named after the end, each with what to do;
// the user sees the failure message, and no product file has changed.
void StopAtObstacles(const std::vector<Obstacle>& obstacles, const UpgradeFace& face) {
  if (obstacles.empty()) return;
  std::string lines = UpgradeFailureMessage();
  for (const Obstacle& obstacle : obstacles) lines += "\n" + obstacle.closingLine;
  lines += "\n" + RerunLine();
  const AtProgramStep step(ProgramStep::kShowFailure);
  if (face.stepBegins) face.stepBegins(ProgramStep::kShowFailure);
  LeaveClosingMessage(lines, true);
  face.showMessage(UpgradeFailureMessage(), {});
  EndProgram(1);
}

}  // namespace

std::string UpgradeFailureMessage() {
  return "An error occurred while performing the upgrade. Please contact me at " +
         ProgramReleaseSettings().supportAddress + " for a replacement file.";
}

std::string UpgradeSuccessLine() { return ClosingLines(kSuccessMessage); }

UpgradeFace ScreensFace() {
  UpgradeFace face;
  face.confirmDiskSpace = [] { return AskAboutDiskSpace() != "n"; };
  face.progress = {ShowProgressBoxStep, ShowPercentDone, RemoveProgressBoxStep};
  // Every message of the upgrade is its last box: once the work is done, a
  // key at the size notice ends the run too.
  face.showMessage = [](std::string_view message, const std::function<void()>& whileShown) {
    const KeyEndsTheRun last;
    WaitKeyBox(message, whileShown);
  };
  return face;
}

void RunUpgrade(const UpgradeFace& face) {
  const auto begin = [&face](ProgramStep step) {
    if (face.stepBegins) face.stepBegins(step);
  };
  {
    const AtProgramStep step(ProgramStep::kAskDiskSpace);
    begin(ProgramStep::kAskDiskSpace);
    if (!face.confirmDiskSpace()) EndProgram();
  }
  // Before the first write, and outside every error trap: a second upgrade
  // in this directory stops here with the report, having written nothing.
  {
    const AtProgramStep step(ProgramStep::kHoldProductDirectory);
    begin(ProgramStep::kHoldProductDirectory);
    HoldProductDirectory();
  }

  // A damaged download must not install damaged files: the installer proves
  // itself, and what it can know of the product directory, before it writes
  // the first byte (and so reads its own bytes into the cache the extraction
  // then copies from).
  if (const PreflightFinding finding = Preflight(kInstallerFileName); !finding.sound) {
    LeaveClosingMessage(
        face.closingRepeatsFailure ? finding.closingLine + "\n" + UpgradeFailureMessage() : finding.closingLine, true);
    face.showMessage(UpgradeFailureMessage(), {});
    EndProgram(1);
  }

  // Before the first write: an upgrade that cannot fit stops here, with the
  // room it needs and the room there is, having written nothing.
  {
    const AtProgramStep step(ProgramStep::kMeasureRoom);
    begin(ProgramStep::kMeasureRoom);
    const std::optional<FreeRoom> room = FreeBytesForUpgrade();
    RequireRoom(UpgradePeakNeedBytes(kInstallerFileName, BlockBytes(room)), room);
  }

  // Each step runs whatever the outcome of the one before. The upgrade
  // worked only when the extractor did not fail, every record of the
  // container was written and the marker file is there.
  {
    const AtProgramStep step(ProgramStep::kOpenInstaller);
    begin(ProgramStep::kOpenInstaller);
    ExtractPayload(kInstallerFileName, ".\\");
  }
  begin(ProgramStep::kDecodeStepUpFile);
  DecodeStepUpFile(kStepUpFileName, kStepUpArchiveFileName, face.progress);
  const std::optional<int> extractorStatus = [&begin] {
    const AtProgramStep step(ProgramStep::kRunExtractor);
    begin(ProgramStep::kRunExtractor);
    return RunCommand(kExtractorCommand);
  }();
  if (face.extractorRan) face.extractorRan(extractorStatus);
  // The container is on the disk: before its first record touches a product
  // file, every one is proven to fit and to have its place.
  if (!extractorStatus.value_or(0)) {
    const AtProgramStep step(ProgramStep::kProveContainer);
    begin(ProgramStep::kProveContainer);
    const std::optional<FreeRoom> room = FreeBytesForUpgrade();
    const ContainerProof proof = ProveContainer(kContainerFileName, BlockBytes(room));
    RequireRoom(proof.needBytes, room);
    StopAtObstacles(proof.obstacles, face);
  }
  const int containerResult = [&begin] {
    const AtProgramStep step(ProgramStep::kExtractContainer);
    begin(ProgramStep::kExtractContainer);
    return ExtractRecords(kContainerFileName, ".\\");
  }();

  // The last message is also left for after the end, where the screen is gone.
  const bool extractorFailed = extractorStatus.has_value() && *extractorStatus != 0;
  const bool markerFound = [&begin] {
    const AtProgramStep step(ProgramStep::kCheckMarker);
    begin(ProgramStep::kCheckMarker);
    return FileExists(kMarkerFileName) != 0;
  }();
  if (extractorFailed || containerResult != 0 || !markerFound) {
    const AtProgramStep step(ProgramStep::kShowFailure);
    begin(ProgramStep::kShowFailure);
    LeaveClosingMessage(UpgradeFailureMessage() + "\n" +
                            FailureCause(extractorFailed ? extractorStatus : std::nullopt, containerResult),
                        true);
    face.showMessage(UpgradeFailureMessage(), {});
    EndProgram(1);
  }

  for (const auto& [step, name] : {std::pair{ProgramStep::kDeleteContainer, kContainerFileName},
                                   std::pair{ProgramStep::kDeleteStepUpFile, kStepUpFileName},
                                   std::pair{ProgramStep::kDeleteArchive, kStepUpArchiveFileName}}) {
    const AtProgramStep deleting(step);
    begin(step);
    DeleteFiles(name);
  }
  LeaveClosingMessage(UpgradeSuccessLine(), false);
  // From the moment the user sees the success message, qel.vrs names the plus
  // edition, however the run ends: it is written while the box is on the
  // screen, before the wait for the key, with a closed window or a signal
  // held back until it is done. The plus files reach the disk first, so that
  // after a power cut the line never names files that are not there. A
  // failure there is reported only after the user has read the box and
  // pressed the key, as the screens of the run follow one another.
  std::optional<RuntimeError> failedWhileShown;
  {
    const AtProgramStep step(ProgramStep::kShowSuccess);
    begin(ProgramStep::kShowSuccess);
    face.showMessage(kSuccessMessage, [&failedWhileShown, &begin] {
      const AtProgramStep writing(ProgramStep::kWriteVersionLine);
      begin(ProgramStep::kWriteVersionLine);
      try {
        WithEndingSignalsHeld([] {
          PresentScreen(true);
          MakeWrittenFilesDurable();
          WriteVersionLine(ProgramReleaseSettings().plusLine);
        });
      } catch (const RuntimeError& error) {
        failedWhileShown = error;
      }
    });
  }
  if (failedWhileShown) throw *failedWhileShown;
  const AtProgramStep step(ProgramStep::kEndProgram);
  EndProgram();
}

}  // namespace qel
