// The container extraction alone, on a given record container, into a fresh
// directory each time: for counting its system calls (scripts/bench.sh runs
// it under strace -c beside cp -r of the same files) and for its time per file.
//
//   QEL_BENCH_CONTAINER  the record container (qel62pls.cab) to extract
//   QEL_BENCH_WORK       a scratch directory on the disk to be measured
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "payload/payload_records.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"

namespace {

namespace fs = std::filesystem;

fs::path RequiredPath(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(variable) + " is not set; scripts/bench.sh sets it");
  }
  return fs::absolute(value);
}

void BM_ExtractContainer(benchmark::State& state) {
  fs::path container;
  fs::path work;
  try {
    container = RequiredPath("QEL_BENCH_CONTAINER");
    work = RequiredPath("QEL_BENCH_WORK");
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  const fs::path before = fs::current_path();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path product = work / ("extract" + std::to_string(round++));
    fs::remove_all(product);
    if (round > 1) fs::remove_all(work / ("extract" + std::to_string(round - 2)));
    fs::create_directories(product);
    fs::create_hard_link(container, product / "qel62pls.cab");
    sync();
    fs::current_path(product);
    state.ResumeTiming();
    qel::ScriptedFrontEnd frontEnd;
    qel::MachineScope scope(frontEnd);
    if (qel::ExtractRecords("qel62pls.cab", ".\\") != 0) state.SkipWithError("the extraction failed");
    // The files stay until the next round or the end, so that a count of
    // the system calls holds the extraction alone.
    state.PauseTiming();
    fs::current_path(before);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExtractContainer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
