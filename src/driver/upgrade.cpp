#include "driver/upgrade.h"

#include <optional>
#include <string_view>

#include "driver/end_program.h"
#include "files/path_helpers.h"
#include "files/version_file.h"
#include "payload/payload_records.h"
#include "payload/step_up_decoder.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program_run.h"
#include "qel_settings.h"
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

}  // namespace

std::string UpgradeFailureMessage() {
  return "An error occurred while performing the upgrade. Please contact me at " +
         std::string(settings::kSupportEmail) + " for a replacement file.";
}

void RunUpgrade() {
  std::string answer;
  if (AskUntilValid("yn", kDiskSpaceQuestion, answer) == "n") EndProgram();

  // Each step runs whatever the outcome of the one before. The upgrade
  // worked only when the extractor did not fail, every record of the
  // container was written and the marker file is there.
  ExtractPayload("upgr62.exe", ".\\");
  DecodeStepUpFile("qel62pls.cod", "qel62pls.zip", {ShowProgressBox, ShowPercentDone, RemoveProgressBox});
  const std::optional<int> extractorStatus = RunCommand(kExtractorCommand);
  const int containerResult = ExtractRecords("qel62pls.cab", ".\\");

  const bool extractorFailed = extractorStatus.has_value() && *extractorStatus != 0;
  if (extractorFailed || containerResult != 0 || FileExists("qel.mgm") == 0) {
    WaitKeyBox(UpgradeFailureMessage());
    EndProgram(1);
  }

  DeleteFiles("qel62pls.cab");
  DeleteFiles("qel62pls.cod");
  DeleteFiles("qel62pls.zip");
  // From the moment the user sees the success message, qel.vrs names the plus
  // edition, however the run ends: it is written while the box is on the
  // screen, before the wait for the key, with a closed window or a signal
  // held back until it is done. The plus files reach the disk first, so that
  // after a power cut the line never names files that are not there.
  WaitKeyBox(kSuccessMessage, [] {
    WithEndingSignalsHeld([] {
      PresentScreen(true);
      MakeWrittenFilesDurable();
      WriteVersionLine(settings::kPlusVersionLine);
    });
  });
  EndProgram();
}

}  // namespace qel
