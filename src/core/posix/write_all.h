// Writing every byte of a buffer (and reading a whole one), across short
// writes and interrupted calls.
// Both are async-signal-safe, so a signal handler may use them too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace qel::posix {

// 0 when every byte was written, else the errno of the failure; a host that
// takes no byte at all without an error is out of space (ENOSPC).
int WriteAll(int fd, std::span<const std::uint8_t> bytes) noexcept;
int WriteAll(int fd, std::string_view bytes) noexcept;

// The same at a file offset (pwrite); a descriptor that cannot seek (a pipe,
// a terminal) is written where it stands.
int WriteAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) noexcept;

// Reads exactly into.size() bytes at a file offset, across short reads and
// interrupted calls; false when the file ends first or the read fails.
bool ReadAllAt(int fd, std::span<std::uint8_t> into, off_t offset) noexcept;

}  // namespace qel::posix
