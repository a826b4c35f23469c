// The host's error codes (errno) as DOS BASIC run-time error numbers.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/errors/run_time_error.h"

namespace qel {

struct HostErrorMapping {
  int hostError;
  int number;                   // when the directory the name lies in exists
  int numberWhenParentMissing;  // a missing entry reads as a missing path
  const char* advice;           // what the user can do about it
};

// Every host error the file and directory services can meet; any other one
// is a path/file access error.
std::span<const HostErrorMapping> HostErrorTable();

int ErrorNumberForHostError(int hostError, bool parentExists);

// What the user can do about a host error (the advice of its mapping, or a
// general one for an error the table does not list).
const char* AdviceForHostError(int hostError);

// Raises the run-time error for a failed host call on hostPath; `what` says
// what was being done ("open", "make the directory") for the error's detail,
// which ends with the advice.
[[noreturn]] void RaiseHostError(int hostError, const std::string& hostPath, std::string_view what,
                                 ErrorSite site);

// Whether the directory that holds hostPath exists ("a/b" for "a/b/c", "." for "c").
bool ParentDirectoryExists(const std::string& hostPath);

}  // namespace qel
