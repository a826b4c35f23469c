/*
 * Moves bytes between memory and files in loops, since one ReadFile or WriteFile call may transfer
 * less than asked; a call that fails or moves nothing ends the loop with false. ReadAt and WriteAt
 * name their place in the file, while WriteAll goes on from the file position, which Empty puts
 * back at the start. The handles must be opened for synchronous use, as a pending transfer would
 * count as failed.
 */
#include "pkunzip/win32/windows_io.h"

#include <algorithm>

#include "core/win32/wide_text.h"

namespace qel::pkunzip {
namespace {

// Larger transfers go in pieces of this size: a DWORD counts the bytes of one.
constexpr std::size_t kLargestTransfer = 1 << 20;

// Splits the offset into its 32-bit halves: 0x100000005 gives OffsetHigh 1 and Offset 5.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

void Handle::Close() {
  if (value_ != INVALID_HANDLE_VALUE) CloseHandle(value_);
  // Marks the handle as gone, so that the destructor after an explicit Close does not close it
  // twice.
  value_ = INVALID_HANDLE_VALUE;
}

std::wstring Wide(const std::string& utf8) { return win32::Utf8ToWide(utf8); }

std::string Utf8(const std::wstring& wide) { return win32::WideToUtf8(wide); }

std::string WindowsMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Utf8(std::wstring(text, length)) : "Windows error " + std::to_string(error);
  // FormatMessageW allocated the text itself, so it is freed here, once copied into message.
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

bool ReadAt(HANDLE file, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    OVERLAPPED at = At(offset + done);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(into.size() - done, kLargestTransfer));
    if (!ReadFile(file, into.data() + done, want, &got, &at) || got == 0) return false;
    done += got;
  }
  return true;
}

bool WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kLargestTransfer));
    if (!WriteFile(file, bytes.data(), want, &wrote, nullptr) || wrote == 0) return false;
    bytes = bytes.subspan(wrote);
  }
  return true;
}

bool WriteAt(HANDLE file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    OVERLAPPED at = At(offset);
    DWORD wrote = 0;
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kLargestTransfer));
    if (!WriteFile(file, bytes.data(), want, &wrote, &at) || wrote == 0) return false;
    bytes = bytes.subspan(wrote);
    offset += wrote;
  }
  return true;
}

bool Empty(HANDLE file) {
  LARGE_INTEGER start{};
  // SetEndOfFile cuts at the file position, so the move to the start must come first.
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

}  // namespace qel::pkunzip
