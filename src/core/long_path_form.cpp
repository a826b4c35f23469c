#include "core/long_path_form.h"

namespace qel {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kUncPrefix = L"\\\\";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The end of "server\share" at the start of rest.
std::size_t ServerAndShareLength(std::wstring_view rest) {
  std::size_t at = 0;
  for (int part = 0; part < 2; ++part) {
    if (part > 0 && at < rest.size()) ++at;  // the separator between them
    while (at < rest.size() && !IsSeparator(rest[at])) ++at;
  }
  return at;
}

}  // namespace

std::wstring LongFormOfFullPath(std::wstring_view fullPath) {
  if (fullPath.starts_with(kLongPrefix) || fullPath.starts_with(kDevicePrefix)) return std::wstring(fullPath);
  if (fullPath.starts_with(kUncPrefix)) {
    return std::wstring(kLongUncPrefix) + std::wstring(fullPath.substr(kUncPrefix.size()));
  }
  return std::wstring(kLongPrefix) + std::wstring(fullPath);
}

std::wstring WithoutLongFormPrefix(std::wstring_view path) {
  if (path.starts_with(kLongUncPrefix)) return std::wstring(kUncPrefix) + std::wstring(path.substr(kLongUncPrefix.size()));
  if (path.starts_with(kLongPrefix)) return std::wstring(path.substr(kLongPrefix.size()));
  return std::wstring(path);
}

std::size_t RootLength(std::wstring_view path) {
  std::size_t prefix = 0;
  if (path.starts_with(kLongUncPrefix)) {
    prefix = kLongUncPrefix.size();
  } else if (path.starts_with(kLongPrefix) || path.starts_with(kDevicePrefix)) {
    prefix = kLongPrefix.size();
    return path.size() >= prefix + 2 && path[prefix + 1] == L':' ? prefix + 2 : prefix;
  } else if (path.starts_with(kUncPrefix)) {
    prefix = kUncPrefix.size();
  } else {
    return path.size() >= 2 && path[1] == L':' ? 2 : 0;
  }
  return prefix + ServerAndShareLength(path.substr(prefix));
}

}  // namespace qel
