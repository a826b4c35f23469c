// Run-time errors and the program's end, as the DOS BASIC run time knows them.
//
// A failing service throws RuntimeError with its error number; an error trap is
// a try/catch around a stretch of code. The statement position of the error
// report is the source line that raised the error, so it is stable for a build.
#pragma once

#include <stdexcept>
#include <string>

namespace qel {

enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kBadFileNumber = 52,
  kFileNotFound = 53,  // also a delete that matches no file
  kBadFileMode = 54,
  kDiskFull = 61,  // a write that stores fewer bytes than asked
  kInputPastEnd = 62,
  kBadPosition = 63,
  kPathFileAccess = 75,  // also an existing directory, a read-only file
  kPathNotFound = 76,
};

// Where an error was raised: its source line is the statement position of the
// error report. (Our own, since std::source_location is missing from some of
// the compilers the project builds with; __builtin_LINE in a default argument
// gives the caller's line in GCC and clang alike.)
struct SourceLocation {
  static constexpr SourceLocation current(unsigned line = __builtin_LINE()) {
    return SourceLocation{line};
  }
  constexpr unsigned line() const { return line_; }
  unsigned line_ = 0;
};

class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int number, int statement, const std::string& detail);
  int number() const { return number_; }
  int statement() const { return statement_; }
  // What happened and what to do, for the user (may be empty).
  const std::string& detail() const { return detail_; }

 private:
  int number_;
  int statement_;
  std::string detail_;
};

[[noreturn]] void RaiseError(int number, const std::string& detail = {},
                             SourceLocation where = SourceLocation::current());

// Thrown by EndProgram (and the error report) to unwind to RunProgram, so that
// the whole program can run in-process under a test.
struct ProgramEnd {
  int exitStatus = 0;
};

}  // namespace qel
