// Run-time errors and the program's end, as the DOS BASIC run time knows them.
//
// A failing service throws RuntimeError with its error number; an error trap is
// a try/catch around a stretch of code. The statement position of the error
// report is the number of the installer's step (program_steps.h), or, outside
// every step, of the place that raised the error (error_sites.h).
#pragma once

#include <stdexcept>
#include <string>

#include "platform/errors/error_sites.h"

namespace qel {

enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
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
  // What happened and what to do, for the user (may be empty).
  const std::string& detail() const { return detail_; }

 private:
  int number_;
  int statement_;
  std::string detail_;
};

// Raises the error at a place of the program that the error report names by
// its number (error_sites.h).
[[noreturn]] void RaiseError(int number, ErrorSite site, const std::string& detail = {});

// Thrown by EndProgram (and the error report) to unwind to RunProgram, so that
// the whole program can run in-process under a test.
struct ProgramEnd {
  int exitStatus = 0;
};

}  // namespace qel
