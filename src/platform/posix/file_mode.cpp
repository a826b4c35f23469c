#include "platform/posix/file_mode.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace qel::posix {
namespace {

// Linux tells the mask in /proc/self/status ("Umask:\t0022") since 4.7.
bool ReadUmaskFromProc(mode_t& mask) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    try {
      mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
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
