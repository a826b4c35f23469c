// What the proofs before an upgrade cost, beside the upgrade they guard:
//   the peak need, before the first write: the payload's record headers and
//     the step-up archive's central directory, decoded from the end of the
//     step-up file;
//   the container proofs, before the first product file: the container's
//     record headers, and for every record a look at its name, its folders
//     and the file it replaces, and the room again less what it replaces.
// Their cost grows with the number of files, not with their bytes: each
// edition below has the record count and folder layout of one of the
// editions scripts/bench.sh times (bench/RESULTS.md), its data left as holes
// of sparse files, in a product directory that holds an old file of every
// name (the most a proof looks at). The counter share_of_upgrade_percent is the
// proofs' time in percent of that edition's whole upgrade as RESULTS.md
// records it (QEL_BENCH_UPGRADE_SECONDS overrides it); the target is under
// 2 %.
//   QEL_BENCH_WORK  a scratch directory (made if missing; default TMPDIR)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/kit_names.h"
#include "payload/upgrade_preflight.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct Edition {
  const char* name;
  int files;
  int filesPerFolder;  // 0: all in one folder
  std::int64_t bytes;
  double upgradeSeconds;  // the whole upgrade of that edition, bench/RESULTS.md
};

// The editions of bench/RESULTS.md: 1 GiB of 9,709 files, and 50,001 files
// of 2 KiB in one directory.
constexpr Edition kEditions[] = {
    {"1GiB_9709files", 9709, 150, 1074016256, 3.11},
    {"50001files_flat", 50001, 0, 50001LL * 2048, 3.95},
};

std::string RecordName(const Edition& edition, int index) {
  if (edition.filesPerFolder == 0) return "help\\f" + std::to_string(index) + ".dat";
  return "dir" + std::to_string(index / edition.filesPerFolder) + "\\f" + std::to_string(index) + ".dat";
}

void WriteAt(int fd, std::int64_t at, const std::string& bytes) {
  if (pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write the bench's files");
  }
}

std::string Header(const std::string& name, std::int64_t length) {
  const auto bytes = RecordHeaderBytes(name, static_cast<std::uint32_t>(length));
  return std::string(bytes.begin(), bytes.end());
}

std::string Little(std::uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// The container, and an installer whose step-up file decodes into an
// archive of it: only what the proofs read is written, the rest are holes.
void MakeEdition(const Edition& edition, const fs::path& product) {
  fs::remove_all(product);
  fs::create_directories(product);
  const int container = open((product / kContainerFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::int64_t at = 0;
  const std::int64_t small = edition.filesPerFolder == 0 ? 2048 : 32 * 1024;
  const std::int64_t large = (edition.bytes - small * (edition.files - 4)) / 4;
  for (int i = 0; i < edition.files; ++i) {
    const std::string name = RecordName(edition, i);
    const std::int64_t length = edition.filesPerFolder != 0 && i < 4 ? large : small;
    WriteAt(container, at, Header(name, length));
    at += static_cast<std::int64_t>(kRecordHeaderBytes) + length;
    // The old edition: a file of every name.
    fs::path old = product / fs::path(name.substr(0, name.find('\\'))) / name.substr(name.find('\\') + 1);
    fs::create_directories(old.parent_path());
    std::ofstream(old) << "old";
  }
  if (ftruncate(container, at) != 0) throw std::runtime_error("cannot size the container");
  close(container);

  // The archive: one entry, the container, its central directory at the end.
  const std::string entryName = kContainerFileName;
  const std::int64_t archiveBytes = at + 30 + static_cast<std::int64_t>(entryName.size()) + 46 +
                                    static_cast<std::int64_t>(entryName.size()) + 22;
  const std::int64_t directoryAt = archiveBytes - 22 - 46 - static_cast<std::int64_t>(entryName.size());
  std::string tail = Little(0x02014b50, 4) + std::string(16, '\0') + Little(static_cast<std::uint64_t>(at), 4) +
                     Little(static_cast<std::uint64_t>(at), 4) + Little(entryName.size(), 2) + std::string(16, '\0') +
                     entryName;
  tail += Little(0x06054b50, 4) + std::string(4, '\0') + Little(1, 2) + Little(1, 2) + Little(tail.size(), 4) +
          Little(static_cast<std::uint64_t>(directoryAt), 4) + Little(0, 2);
  std::vector<std::uint8_t> enciphered(tail.begin(), tail.end());
  // Enciphered at its place: each byte with the keys of its block position.
  const StepUpKeyTables& keys = BuiltInStepUpKeyTables();
  for (std::size_t i = 0; i < enciphered.size(); ++i) {
    const auto position = static_cast<std::size_t>((directoryAt + static_cast<std::int64_t>(i)) %
                                                   static_cast<std::int64_t>(kDecodeBlockBytes));
    enciphered[i] = static_cast<std::uint8_t>((enciphered[i] ^ keys.exclusiveOr[position]) + keys.subtract[position]);
  }
  const int installer = open((product / kInstallerFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  const std::int64_t program = 100000;
  const std::int64_t extractor = 6 * 1000 * 1000;
  WriteAt(installer, program, Header(kExtractorFileName, extractor));
  const std::int64_t stepUpAt = program + static_cast<std::int64_t>(kRecordHeaderBytes) + extractor;
  WriteAt(installer, stepUpAt, Header(kStepUpFileName, archiveBytes));
  const std::int64_t stepUpData = stepUpAt + static_cast<std::int64_t>(kRecordHeaderBytes);
  WriteAt(installer, stepUpData + directoryAt, std::string(enciphered.begin(), enciphered.end()));
  const auto trailer = PayloadTrailerBytes(static_cast<std::uint32_t>(program));
  WriteAt(installer, stepUpData + archiveBytes, std::string(trailer.begin(), trailer.end()));
  close(installer);
}

fs::path Work() {
  const char* work = std::getenv("QEL_BENCH_WORK");
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(work != nullptr && *work != '\0' ? work : tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
         "qel-preflight-bench";
}

double UpgradeSeconds(const Edition& edition) {
  const char* given = std::getenv("QEL_BENCH_UPGRADE_SECONDS");
  return given != nullptr && *given != '\0' ? std::atof(given) : edition.upgradeSeconds;
}

// Runs proof in the edition's product directory, with a machine of the
// installer's, and reports it as a share of the upgrade.
template <typename Proof>
void TimeProof(benchmark::State& state, Proof proof) {
  const Edition& edition = kEditions[state.range(0)];
  const fs::path product = Work() / edition.name;
  MakeEdition(edition, product);
  const fs::path before = fs::current_path();
  fs::current_path(product);
  ScriptedFrontEnd frontEnd;
  std::chrono::duration<double> spent{};
  {
    MachineScope machine(frontEnd);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(proof());
      spent += std::chrono::steady_clock::now() - start;
    }
  }
  fs::current_path(before);
  state.SetLabel(edition.name);
  const double perRun = spent.count() / static_cast<double>(state.iterations());
  state.counters["share_of_upgrade_percent"] = 100.0 * perRun / UpgradeSeconds(edition);
  fs::remove_all(product);
}

void BM_PeakNeedBeforeTheFirstWrite(benchmark::State& state) {
  TimeProof(state, [] { return UpgradePeakNeedBytes(kInstallerFileName, 4096); });
}

void BM_ContainerProofsBeforeTheFirstProductFile(benchmark::State& state) {
  TimeProof(state, [] { return ProveContainer(kContainerFileName, 4096).needBytes; });
}

BENCHMARK(BM_PeakNeedBeforeTheFirstWrite)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerProofsBeforeTheFirstProductFile)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
