// The Windows extractor's reads and writes: a handle closed with its owner,
// positioned reads and writes that go on across short ones, the names as
// Windows takes them (UTF-16) and its error messages in words.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

namespace qel::pkunzip {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : value_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : value_(other.value_) { other.value_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~Handle() { Close(); }
  void Close();
  // Closes the handle held and takes this one.
  void Reset(HANDLE handle) {
    Close();
    value_ = handle;
  }
  // Gives the handle up to the caller.
  HANDLE Release() {
    const HANDLE value = value_;
    value_ = INVALID_HANDLE_VALUE;
    return value;
  }
  bool valid() const { return value_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return value_; }

 private:
  HANDLE value_ = INVALID_HANDLE_VALUE;
};

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The system's text for an error code, without its closing full stop.
std::string WindowsMessage(DWORD error);

// Fills into with the file's bytes at offset; false when the file ends first
// or the read fails. Several threads may read one handle at once.
bool ReadAt(HANDLE file, std::uint64_t offset, std::span<std::uint8_t> into);

// Writes every byte where the file position stands; false when the disk refuses.
bool WriteAll(HANDLE file, std::span<const std::uint8_t> bytes);

// Writes every byte at offset, leaving the file position behind them.
bool WriteAt(HANDLE file, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Cuts the file back to nothing, its position at its start.
bool Empty(HANDLE file);

}  // namespace qel::pkunzip
