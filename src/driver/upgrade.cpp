#include "driver/upgrade.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/kit_names.h"
#include "files/path_helpers.h"
#include "files/release_settings.h"
#include "files/version_file.h"
#include "payload/installer_self_check.h"
#include "payload/payload_records.h"
#include "payload/step_up_decoder.h"
#include "platform/run/closing_message.h"
#include "platform/command/command.h"
#include "platform/console/console.h"
#include "platform/dos_files/files.h"
#include "platform/run/leaving.h"
#include "platform/run/program_run.h"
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
constexpr std::string_view kDamagedInstallerLine = "upgr62.exe is damaged: get a fresh copy";

// Until the disk-space question is answered nothing has been written, so the
// user may leave instead, as with "n".
std::string AskAboutDiskSpace() {
  const LeavingAllowed leaving;
  std::string answer;
  return AskUntilValid("yn", kDiskSpaceQuestion, answer);
}

// A box text as one line: its lines that are not empty, joined by blanks.
std::string OneLine(std::string_view boxText) {
  std::string line;
  std::size_t start = 0;
  while (start <= boxText.size()) {
    const std::size_t end = std::min(boxText.find('|', start), boxText.size());
    if (end > start) line += (line.empty() ? "" : " ") + std::string(boxText.substr(start, end - start));
    start = end + 1;
  }
  return line;
}

}  // namespace

std::string UpgradeFailureMessage() {
  return "An error occurred while performing the upgrade. Please contact me at " +
         ProgramReleaseSettings().supportAddress + " for a replacement file.";
}

void RunUpgrade() {
  if (AskAboutDiskSpace() == "n") EndProgram();

  // A damaged download must not install damaged files: the installer proves
  // its own bytes before it writes the first one (and so reads them into the
  // cache the extraction then copies from).
  if (InstallerIsDamaged(kInstallerFileName)) {
    LeaveClosingMessage(kDamagedInstallerLine, true);
    WaitKeyBox(UpgradeFailureMessage());
    EndProgram(1);
  }

  // Each step runs whatever the outcome of the one before. The upgrade
  // worked only when the extractor did not fail, every record of the
  // container was written and the marker file is there.
  ExtractPayload(kInstallerFileName, ".\\");
  DecodeStepUpFile(kStepUpFileName, kStepUpArchiveFileName, {ShowProgressBox, ShowPercentDone, RemoveProgressBox});
  const std::optional<int> extractorStatus = RunCommand(kExtractorCommand);
  const int containerResult = ExtractRecords(kContainerFileName, ".\\");

  // The last message is also left for after the end, where the screen is gone.
  const bool extractorFailed = extractorStatus.has_value() && *extractorStatus != 0;
  if (extractorFailed || containerResult != 0 || FileExists(kMarkerFileName) == 0) {
    LeaveClosingMessage(UpgradeFailureMessage(), true);
    WaitKeyBox(UpgradeFailureMessage());
    EndProgram(1);
  }

  DeleteFiles(kContainerFileName);
  DeleteFiles(kStepUpFileName);
  DeleteFiles(kStepUpArchiveFileName);
  LeaveClosingMessage(OneLine(kSuccessMessage), false);
  // From the moment the user sees the success message, qel.vrs names the plus
  // edition, however the run ends: it is written while the box is on the
  // screen, before the wait for the key, with a closed window or a signal
  // held back until it is done. The plus files reach the disk first, so that
  // after a power cut the line never names files that are not there.
  WaitKeyBox(kSuccessMessage, [] {
    WithEndingSignalsHeld([] {
      PresentScreen(true);
      MakeWrittenFilesDurable();
      WriteVersionLine(ProgramReleaseSettings().plusLine);
    });
  });
  EndProgram();
}

}  // namespace qel
