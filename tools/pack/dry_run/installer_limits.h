// The limits of a confined installer: resource limits of every process it
// starts, which it cannot raise, and the size of the dry run's room, which
// holds the scratch directory and the sandbox's layers. They follow from
// what the installer carries, so that a sound upgrade fits with room to
// spare and a hostile one cannot fill the vendor's memory or disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::pack {

// A build with the address sanitizer (a test build, never a release) gives
// its programs terabytes of shadow memory up front, so it sets no limit of
// memory on the installer, which is such a program there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryLimited = false;
#else
inline constexpr bool kMemoryLimited = true;
#endif

struct InstallerLimits {
  std::uint64_t roomBytes = 0;     // the tmpfs of the scratch directory and the layers
  std::uint64_t fileBytes = 0;     // RLIMIT_FSIZE
  std::uint64_t dataBytes = 0;     // RLIMIT_DATA
  std::uint64_t addressBytes = 0;  // RLIMIT_AS
  std::uint64_t processes = 0;     // RLIMIT_NPROC, threads counted
  std::uint64_t cpuSeconds = 0;    // RLIMIT_CPU
};

// installerBytes: the installer's size; plusBytes: its plus files' together;
// underWine: a Windows installer, whose Wine makes a configuration of some
// 700 MB in the scratch directory and reserves its address ranges up front.
InstallerLimits LimitsFor(std::uint64_t installerBytes, std::uint64_t plusBytes, bool underWine,
                          int timeoutSeconds);

// Sets the limits on the calling process, soft and hard (the memory's only
// where kMemoryLimited): for the child that
// starts the sandbox, after its fork and before its exec. False, with errno,
// when one cannot be set.
bool ApplyLimits(const InstallerLimits& limits);

// One line for the dry run's steps.
std::string DescribeLimits(const InstallerLimits& limits);

}  // namespace qel::pack
