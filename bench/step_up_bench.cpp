// The step-up decoder beside what it cannot beat: decoding a large step-up
// file file to file next to a plain copy of the same file, and the byte
// transformation next to memcpy of the same buffer. QEL_BENCH_BYTES sets the
// size of the file (default 256 MiB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/format.h"
#include "payload/step_up_decoder.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "tui/progress_box.h"

namespace qel {
namespace {

constexpr const char* kSourceName = "qel62pls.cod";
constexpr const char* kDecodedName = "qel62pls.zip";
constexpr const char* kCopyName = "copy.bin";

std::int64_t BenchBytes() {
  const char* text = std::getenv("QEL_BENCH_BYTES");
  if (text == nullptr || *text == '\0') return std::int64_t{256} << 20;
  const long long bytes = std::atoll(text);
  if (bytes <= 0) throw std::invalid_argument("QEL_BENCH_BYTES must be a positive number of bytes");
  return bytes;
}

void WriteAll(int descriptor, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(descriptor, bytes, count);
    if (written <= 0) throw std::runtime_error("the benchmark cannot write its files; is the disk full?");
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// A scratch directory, the current one for the whole run, holding a step-up
// file of pseudo-random bytes (any bytes are a valid step-up file).
class BenchDirectory {
 public:
  BenchDirectory() : bytes_(BenchBytes()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);

    const int descriptor = ::open(kSourceName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0) throw std::runtime_error("cannot create the step-up file");
    std::mt19937_64 generator(62);
    std::vector<std::uint8_t> chunk(1 << 20);
    for (std::int64_t left = bytes_; left > 0;) {
      for (std::size_t at = 0; at < chunk.size(); at += 8) {
        const std::uint64_t word = generator();
        std::memcpy(chunk.data() + at, &word, 8);
      }
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
      WriteAll(descriptor, chunk.data(), count);
      left -= static_cast<std::int64_t>(count);
    }
    ::close(descriptor);
  }
  ~BenchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  std::int64_t bytes() const { return bytes_; }

 private:
  std::int64_t bytes_;
  std::filesystem::path path_;
};

BenchDirectory& Directory() {
  static BenchDirectory directory;
  return directory;
}

// What a copy costs: read and write in large blocks, nothing else.
void PlainCopy(const char* from, const char* to) {
  const int source = ::open(from, O_RDONLY);
  const int destination = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (source < 0 || destination < 0) throw std::runtime_error("cannot open the files to copy");
  std::vector<std::uint8_t> buffer(128 << 10);
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) throw std::runtime_error("cannot read the file to copy");
    if (got == 0) break;
    WriteAll(destination, buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(destination);
  ::close(source);
}

double SecondsOf(const auto& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration copies the file and decodes it, so that both see the same
// page cache and machine load; the reported time is the decoding's.
void BM_DecodeStepUpFileBesideCopy(benchmark::State& state) {
  const double bytes = static_cast<double>(Directory().bytes());
  double copySeconds = 0;
  double decodeSeconds = 0;
  for (auto _ : state) {
    copySeconds += SecondsOf([] { PlainCopy(kSourceName, kCopyName); });
    const double seconds = SecondsOf([] {
      ScriptedFrontEnd frontEnd;
      MachineScope scope(frontEnd);
      DecodeStepUpFile(kSourceName, kDecodedName, {ShowProgressBox, ShowPercentDone, RemoveProgressBox});
    });
    decodeSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["decode_MB_per_s"] = bytes * iterations / decodeSeconds / 1e6;
  state.counters["copy_MB_per_s"] = bytes * iterations / copySeconds / 1e6;
  state.counters["decode_time_per_copy_time"] = decodeSeconds / copySeconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * iterations));
}
BENCHMARK(BM_DecodeStepUpFileBesideCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One MiB of whole blocks, decoded block by block as the decoder does.
constexpr std::size_t kBufferBlocks = 1572;

void BM_DecodeStepUpBlocks(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kBufferBlocks * kDecodeBlockBytes, 0x5A);
  const StepUpKeyTables& tables = BuiltInStepUpKeyTables();
  for (auto _ : state) {
    for (std::size_t block = 0; block < kBufferBlocks; ++block) {
      DecodeStepUpBlock(std::span(buffer.data() + block * kDecodeBlockBytes, kDecodeBlockBytes), tables);
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_DecodeStepUpBlocks);

void BM_MemcpySameBuffer(benchmark::State& state) {
  std::vector<std::uint8_t> source(kBufferBlocks * kDecodeBlockBytes, 0x5A);
  std::vector<std::uint8_t> destination(source.size());
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_MemcpySameBuffer);

}  // namespace
}  // namespace qel
