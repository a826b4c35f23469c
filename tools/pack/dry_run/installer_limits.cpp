#include "pack/dry_run/installer_limits.h"

#include <sys/resource.h>

#include <algorithm>

namespace qel::pack {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// The upgrade holds at most the installer's copy, the step-up file and the
// archive decoded from it (each no larger than the installer), the container
// and the plus files (each about the plus files' size) at once; the rest is
// for the layers.
constexpr std::uint64_t kRoomSpare = 64 * kMiB;
// A new Wine configuration takes some 700 MB.
constexpr std::uint64_t kWineConfiguration = 1 * kGiB;
// Beyond the largest file an upgrade writes: Wine's own files, the largest
// some 13 MB.
constexpr std::uint64_t kFileSpare = 64 * kMiB;
// The installer and the extractor stream their data: a few MiB a thread.
constexpr std::uint64_t kData = 512 * kMiB;
// Up to eight threads of the extractor and of the installer's self-check,
// each with its stack and its allocation arena reserved: some 600 MiB.
constexpr std::uint64_t kAddressSpace = 1 * kGiB;
// Wine reserves some 2.3 GiB of address space in each of its processes.
constexpr std::uint64_t kWineAddressSpace = 4 * kGiB;
// A Windows dry run peaks at some 75 threads, Wine's services among them.
constexpr std::uint64_t kProcesses = 128;

std::string Mebibytes(std::uint64_t bytes) {
  if (bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

}  // namespace

InstallerLimits LimitsFor(std::uint64_t installerBytes, std::uint64_t plusBytes, bool underWine,
                          int timeoutSeconds) {
  InstallerLimits limits;
  limits.roomBytes = 3 * installerBytes + 2 * plusBytes + kRoomSpare + (underWine ? kWineConfiguration : 0);
  limits.fileBytes = std::max(installerBytes, plusBytes) + kFileSpare;
  limits.dataBytes = kData;
  limits.addressBytes = underWine ? kWineAddressSpace : kAddressSpace;
  limits.processes = kProcesses;
  limits.cpuSeconds = static_cast<std::uint64_t>(std::max(timeoutSeconds, 1));
  return limits;
}

bool ApplyLimits(const InstallerLimits& limits) {
  const struct {
    int resource;
    std::uint64_t value;
  } settings[] = {{RLIMIT_FSIZE, limits.fileBytes}, {RLIMIT_DATA, limits.dataBytes},
                  {RLIMIT_AS, limits.addressBytes},  {RLIMIT_NPROC, limits.processes},
                  {RLIMIT_CPU, limits.cpuSeconds},   {RLIMIT_CORE, 0}};
  for (const auto& setting : settings) {
    if (!kMemoryLimited && (setting.resource == RLIMIT_DATA || setting.resource == RLIMIT_AS)) continue;
    rlimit limit{};
    if (getrlimit(setting.resource, &limit) != 0) return false;
    // Never above a hard limit the vendor already has.
    const rlim_t value = std::min(static_cast<rlim_t>(setting.value), limit.rlim_max);
    limit = {value, value};
    if (setrlimit(setting.resource, &limit) != 0) return false;
  }
  return true;
}

std::string DescribeLimits(const InstallerLimits& limits) {
  return "limits: a scratch tmpfs of " + Mebibytes(limits.roomBytes) + " for its files and the layers, files of " +
         Mebibytes(limits.fileBytes) + ", " + Mebibytes(limits.dataBytes) + " of data and " +
         Mebibytes(limits.addressBytes) + " of address space a process, " + std::to_string(limits.processes) +
         " processes and threads, " + std::to_string(limits.cpuSeconds) + " s of CPU time a process, no core dumps";
}

}  // namespace qel::pack
