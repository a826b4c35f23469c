// Host paths as the system's wide calls take them, the attributes of
// entries, and Windows errors as DOS BASIC run-time errors.
//
// Windows's own names are DOS names with more room: `\` separates, case does
// not matter, NUL is the null device (host_names.h looks names up). The
// program's names are code page 437, host paths UTF-8, and they become
// UTF-16 for the system's wide calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/win32/wide_text.h"
#include "platform/errors/run_time_error.h"

namespace qel::win32 {

// A host path as the file services hand it to the system: made full and in
// the long form (core/long_path_form.h), so that a file below a deep
// directory is reached however long its whole path grows. A path the system
// cannot make full stays as it is.
std::wstring HostWidePath(std::string_view hostPath);

// The directory part of a path, with its separator ("a\" for "a\b"; empty for "b").
std::wstring DirectoryOf(const std::wstring& path);

// FILE_ATTRIBUTE_* of the entry, or nothing (INVALID_FILE_ATTRIBUTES).
std::uint32_t AttributesOf(const std::wstring& path);
bool IsDirectoryAttributes(std::uint32_t attributes);
bool IsReadOnlyAttributes(std::uint32_t attributes);

int ErrorNumberForWindowsError(std::uint32_t windowsError);
// "cannot <what> <path>: <the system's words>; <what to do>".
std::string WindowsErrorDetail(std::uint32_t windowsError, const std::string& path, std::string_view what);
[[noreturn]] void RaiseWindowsError(std::uint32_t windowsError, const std::string& path, std::string_view what,
                                    ErrorSite site);

}  // namespace qel::win32
