// Windows paths in the form that no limit of MAX_PATH (260 characters) holds:
// \\?\C:\dir\file and \\?\UNC\server\share\file. The system passes such a
// path on as it stands, so it must be whole and normalised first (absolute,
// `\` only, no "." or ".." levels), as GetFullPathNameW makes it. Plain
// text, so that it is the same, and tested, on every host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel {

// The long form of a full path; a path in that form or a device path
// (\\.\NUL) already stays as it is.
std::wstring LongFormOfFullPath(std::wstring_view fullPath);

// The path as a user knows it: the long form's prefix taken off again.
std::wstring WithoutLongFormPrefix(std::wstring_view path);

// Where the levels of a path begin: after its drive (C:), its server and
// share (\\server\share), or the long form's prefix of either; 0 for a
// relative path.
std::size_t RootLength(std::wstring_view path);

}  // namespace qel
