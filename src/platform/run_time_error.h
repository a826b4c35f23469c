// Run-time errors and the program's end, as the DOS BASIC run time knows them.
//
// A failing service throws RuntimeError with its error number; an error trap is
// a try/catch around a stretch of code. The statement position of the error
// report is the source line that raised the error, so it is stable for a build.
#pragma once

#include <source_location>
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

class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int number, int statement, const std::string& detail);
  int number() const { return number_; }
  int statement() const { return statement_; }

 private:
  int number_;
  int statement_;
};

[[noreturn]] void RaiseError(int number, const std::string& detail = {},
                             std::source_location where = std::source_location::current());

// Thrown by EndProgram (and the error report) to unwind to RunProgram, so that
// the whole program can run in-process under a test.
struct ProgramEnd {
  int exitStatus = 0;
};

}  // namespace qel
