/*
 * Opens files and reads them at explicit offsets, with one implementation for Windows and one for
 * POSIX behind the same functions. ReadFileAt makes a single read that may return fewer bytes than
 * asked; ReadWholeAt, shared by both hosts, repeats it until the span is full.
 */
#include "core/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qel {

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. As the length is passed explicitly, no terminating null is
  // counted.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

}  // namespace

ReadAtResult ReadFileAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
  ReadAtResult result;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at{};
  // The offset travels as two 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB (1073741824 bytes).
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
  DWORD got = 0;
  if (ReadFile(handle, into.data(), want, &got, &at) == 0) {
    // A read that starts at or past the end reports this error; it becomes a count of 0, as with
    // pread.
    if (GetLastError() == ERROR_HANDLE_EOF) return result;
    result.failed = true;
    result.problem = "Windows error " + std::to_string(GetLastError());
    return result;
  }
  result.count = got;
  return result;
}

std::optional<OpenedForReading> OpenFileForReading(const std::string& path) {
  const int fd = _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return std::nullopt;
  struct _stat64 info {};
  if (_fstat64(fd, &info) != 0) {
    _close(fd);
    return std::nullopt;
  }
  return OpenedForReading{fd, static_cast<std::uint64_t>(info.st_size), (info.st_mode & _S_IFMT) == _S_IFREG};
}

void CloseReadFile(int fd) { _close(fd); }

#else

ReadAtResult ReadFileAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
  ReadAtResult result;
  for (;;) {
    const ssize_t got = pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
    // A signal arrived before anything was read; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.failed = true;
      result.problem = std::strerror(errno);
    } else {
      result.count = static_cast<std::size_t>(got);
    }
    return result;
  }
}

std::optional<OpenedForReading> OpenFileForReading(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Asks the open descriptor, not the path, so the size belongs to the file that was opened even
  // if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0) {
    close(fd);
    return std::nullopt;
  }
  return OpenedForReading{fd, static_cast<std::uint64_t>(info.st_size), S_ISREG(info.st_mode)};
}

void CloseReadFile(int fd) { close(fd); }

#endif

bool ReadWholeAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
  while (!into.empty()) {
    const ReadAtResult got = ReadFileAt(fd, into, offset);
    // A count of 0 must stop the loop, or it would never end at the file's end. On false, the
    // front of the span may already be overwritten.
    if (got.failed || got.count == 0) return false;
    into = into.subspan(got.count);
    offset += got.count;
  }
  return true;
}

}  // namespace qel
