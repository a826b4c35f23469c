/*
 * Builds and throws run-time errors: the site's numeric value becomes the statement, and what()
 * reads "run-time error 62", with ": " and the detail added when there is one.
 */
#include "platform/run/run_time_error.h"

namespace qel {

RuntimeError::RuntimeError(int number, int statement, const std::string& detail)
    : std::runtime_error("run-time error " + std::to_string(number) +
                         (detail.empty() ? std::string() : ": " + detail)),
      number_(number),
      statement_(statement),
      detail_(detail) {}

void RaiseError(int number, ErrorSite site, const std::string& detail) {
  throw RuntimeError(number, static_cast<int>(site), detail);
}

}  // namespace qel
