#include "core/posix/umask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qel::posix {
namespace {

// Linux tells the mask in /proc/self/status ("Umask:\t0022") since 4.7. Read
// with plain system calls: stream classes would bring the whole of their
// locale machinery into the static programs that use the kit.
bool ReadUmaskFromProc(mode_t& mask) {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nUmask:");
  if (line == nullptr) return false;
  mode_t value = 0;
  bool any = false;
  for (const char* at = line + 7; *at != '\n' && *at != '\0'; ++at) {
    if (*at == ' ' || *at == '\t') continue;
    if (*at < '0' || *at > '7') return false;
    value = static_cast<mode_t>(value * 8 + static_cast<mode_t>(*at - '0'));
    any = true;
  }
  mask = value;
  return any;
}

mode_t ReadUmask() {
  mode_t mask = 0;
  if (ReadUmaskFromProc(mask)) return mask & 0777;
  // Read once, the first time it is needed, before any worker thread runs.
  mask = ::umask(0);
  ::umask(mask);
  return mask & 0777;
}

}  // namespace

mode_t ProcessUmask() {
  static const mode_t mask = ReadUmask();
  return mask;
}

mode_t ModeUnderUmask(mode_t mode) { return mode & 0777 & ~ProcessUmask(); }

}  // namespace qel::posix
