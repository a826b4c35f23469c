#include "core/log_file.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace qel {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

}  // namespace

OpenedLog OpenLogFile(const std::string& path) {
  OpenedLog opened;
  // Windows lets only administrators make symbolic links; a log is a plain
  // file written afresh.
  opened.file = _wfopen(Wide(path).c_str(), L"wb");
  if (opened.file == nullptr) opened.problem = std::strerror(errno);
  return opened;
}

}  // namespace qel
