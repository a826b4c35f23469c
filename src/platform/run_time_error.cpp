/*
 * Builds the exception of a run-time error, whose what() text carries the detail only where there
 * is one, and throws it with the raising line as statement.
 */
#include "platform/run_time_error.h"

namespace qel {

RuntimeError::RuntimeError(int number, int statement, const std::string& detail)
    : std::runtime_error("run-time error " + std::to_string(number) +
                         (detail.empty() ? std::string() : ": " + detail)),
      number_(number),
      statement_(statement),
      detail_(detail) {}

void RaiseError(int number, const std::string& detail, SourceLocation where) {
  throw RuntimeError(number, static_cast<int>(where.line()), detail);
}

}  // namespace qel
