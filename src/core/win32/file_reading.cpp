// Reading at an offset through the file's handle, so that several threads
// read one open file without sharing a file position.
#include "core/file_reading.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>

#include "core/win32/wide_text.h"

namespace qel {

ReadAtResult ReadFileAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
  ReadAtResult result;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
  DWORD got = 0;
  if (ReadFile(handle, into.data(), want, &got, &at) == 0) {
    if (GetLastError() == ERROR_HANDLE_EOF) return result;
    result.failed = true;
    result.problem = "Windows error " + std::to_string(GetLastError());
    return result;
  }
  result.count = got;
  return result;
}

std::optional<OpenedForReading> OpenFileForReading(const std::string& path) {
  const int fd = _wopen(win32::Utf8ToWide(path).c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return std::nullopt;
  struct _stat64 info {};
  if (_fstat64(fd, &info) != 0) {
    _close(fd);
    return std::nullopt;
  }
  return OpenedForReading{fd, static_cast<std::uint64_t>(info.st_size), (info.st_mode & _S_IFMT) == _S_IFREG};
}

void CloseReadFile(int fd) { _close(fd); }

// Windows reads ahead by itself.
void AdviseSequentialReading(int /*fd*/, std::uint64_t /*size*/) {}

}  // namespace qel
