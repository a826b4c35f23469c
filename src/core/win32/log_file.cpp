#include "core/log_file.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "core/win32/wide_text.h"

namespace qel {

OpenedLog OpenLogFile(const std::string& path) {
  OpenedLog opened;
  // Windows lets only administrators make symbolic links; a log is a plain
  // file written afresh.
  opened.file = _wfopen(win32::Utf8ToWide(path).c_str(), L"wb");
  if (opened.file == nullptr) opened.problem = std::strerror(errno);
  return opened;
}

}  // namespace qel
