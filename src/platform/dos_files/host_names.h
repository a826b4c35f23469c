// DOS names looked up on the host's file system (posix/host_names.cpp,
// win32/windows_names.cpp). On Linux a part that has no entry of its exact
// name takes the name of an entry that matches it but for case, so that
// QEL.VRS finds qel.vrs, and a part with no such entry stays as written,
// which is the name a new file or directory gets; Windows matches names
// without regard to case by itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel {

struct HostName {
  std::string path;  // UTF-8; the host's null device for NUL
  bool nullDevice = false;
  // Nothing stood at the name when it was looked up (no entry of any case),
  // known from the look-up itself: a new file needs no look of its own.
  bool missing = false;
};

// A name holding a zero byte is error 75. A trailing `\` is kept, so that the
// name can only be a directory.
HostName ResolveDosName(std::string_view dosName);

// The host name of the entry of hostDirectory that dosPart names: the exact
// name, else (on Linux) one that matches but for case, the first in byte
// order when several do. None when there is no such entry.
std::optional<std::string> FindEntry(const std::string& hostDirectory, std::string_view dosPart);

}  // namespace qel
