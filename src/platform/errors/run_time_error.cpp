#include "platform/errors/run_time_error.h"

#include "platform/errors/program_steps.h"

namespace qel {

RuntimeError::RuntimeError(int number, int statement, const std::string& detail)
    : std::runtime_error("run-time error " + std::to_string(number) +
                         (detail.empty() ? std::string() : ": " + detail)),
      number_(number),
      statement_(statement),
      detail_(detail) {}

void RaiseError(int number, ErrorSite site, const std::string& detail) {
  // The report names the installer's step that called the service; only
  // outside every step the place that raised the error.
  const int step = CurrentProgramStep();
  throw RuntimeError(number, step != 0 ? step : static_cast<int>(site), detail);
}

}  // namespace qel
