/*
 * Copies the text into the current machine, so the caller's may go.
 */
#include "platform/run/closing_message.h"

#include <string>

#include "platform/run/machine.h"

namespace qel {

void LeaveClosingMessage(std::string_view text, bool failure) {
  CurrentMachine().closing = ClosingMessage{std::string(text), failure};
}

}  // namespace qel
