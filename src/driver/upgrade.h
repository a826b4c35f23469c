// The upgrade sequence: from the disk-space question to the final message.
// The screens and the unattended run take the same steps in the same order;
// what differs between them (the question, the progress box, the messages
// and whether a key is awaited) is the face the sequence is given.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "payload/step_up_decoder.h"
#include "platform/errors/program_steps.h"

namespace qel {

struct UpgradeFace {
  // Whether to go on after the disk-space question.
  std::function<bool()> confirmDiskSpace;
  DecodeProgress progress;
  // The failure or the success message; whileShown (may be empty) runs while
  // it is shown, before the wait for the key where there is one.
  std::function<void(std::string_view message, const std::function<void()>& whileShown)> showMessage;
  // Without screens nobody saw the failure box: the closing lines of a
  // damaged installer then carry its words (whom to write to) as well.
  bool closingRepeatsFailure = false;
  // Told as each step of the upgrade begins (may be empty).
  std::function<void(ProgramStep step)> stepBegins;
  // Told after the extractor has run, with its exit status where known (may be empty).
  std::function<void(std::optional<int> status)> extractorRan;
};

// The face of the screens: the question box, the progress box, the message boxes.
UpgradeFace ScreensFace();

// Never returns: every outcome ends the program.
[[noreturn]] void RunUpgrade(const UpgradeFace& face);
[[noreturn]] inline void RunUpgrade() { RunUpgrade(ScreensFace()); }

// The failure message, naming the support address.
std::string UpgradeFailureMessage();

// The success message as it is left after the end: its sentences, each on a line of its own.
std::string UpgradeSuccessLine();

}  // namespace qel
