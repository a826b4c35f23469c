// Extracting a payload with one large record, beside a plain copy of a file of
// the same size, in the same run and on the same disk, so that the ratio shows
// what the record walk costs over the copy itself.
//
// QEL_BENCH_RECORD_MIB sets the record size in MiB (default 256; 1024 for a
// 1 GiB record). The files live in a temporary directory under TMPDIR.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/writer/record_writer.h"
#include "payload/payload_records.h"
#include "platform/dos_files/files.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"

namespace {

namespace fs = std::filesystem;

std::int64_t RecordBytes() {
  const char* mib = std::getenv("QEL_BENCH_RECORD_MIB");
  const long long value = mib != nullptr ? std::atoll(mib) : 256;
  if (value <= 0 || value >= 2048) {
    throw std::runtime_error("QEL_BENCH_RECORD_MIB must be 1 to 2047 (a record holds less than 2 GiB)");
  }
  return static_cast<std::int64_t>(value) << 20;
}

void WritePattern(const fs::path& path, std::int64_t size) {
  std::vector<char> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::int64_t left = size; left > 0;) {
    const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(left, std::ssize(chunk)));
    out.write(chunk.data(), n);
    left -= n;
  }
  if (!out) throw std::runtime_error("cannot write the benchmark file " + path.string());
}

// The data file and the installer carrying it as its one record, made once.
struct Fixture {
  Fixture() : recordBytes(RecordBytes()) {
    std::string pattern = (fs::temp_directory_path() / "qel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    directory = pattern;
    WritePattern(directory / "data.bin", recordBytes);
    WritePattern(directory / "program", 96547);
    const std::vector<qel::RecordFile> records = {{"big.bin", directory / "data.bin"}};
    qel::AppendPayload(directory / "program", records, directory / "upgr62.exe");
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
  std::int64_t recordBytes;
  fs::path directory;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void ExtractPayloadWith(benchmark::State& state, bool hostCopy) {
  Fixture& fixture = TheFixture();
  const fs::path previous = fs::current_path();
  fs::current_path(fixture.directory);
  qel::ScriptedFrontEnd frontEnd;
  qel::MachineScope machine(frontEnd);
  qel::SetHostCopyEnabled(hostCopy);
  for (auto _ : state) {
    qel::ExtractPayload("upgr62.exe", ".\\");
  }
  qel::SetHostCopyEnabled(true);
  if (fs::file_size("big.bin") != static_cast<std::uintmax_t>(fixture.recordBytes)) {
    state.SkipWithError("the extracted record has the wrong size");
  }
  fs::current_path(previous);
  state.SetBytesProcessed(state.iterations() * fixture.recordBytes);
}

void BM_ExtractPayloadHostCopy(benchmark::State& state) { ExtractPayloadWith(state, true); }
void BM_ExtractPayloadCopyBuffer(benchmark::State& state) { ExtractPayloadWith(state, false); }

void BM_PlainCopyFile(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  for (auto _ : state) {
    fs::copy_file(fixture.directory / "data.bin", fixture.directory / "copy.bin",
                  fs::copy_options::overwrite_existing);
  }
  state.SetBytesProcessed(state.iterations() * fixture.recordBytes);
}

// A read/write loop through a buffer of the copy buffer's size.
void BM_PlainReadWriteLoop(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  std::vector<char> buffer(qel::kCopyBlockBytes);
  for (auto _ : state) {
    std::ifstream in(fixture.directory / "data.bin", std::ios::binary);
    std::ofstream out(fixture.directory / "copy.bin", std::ios::binary | std::ios::trunc);
    while (in.read(buffer.data(), std::ssize(buffer)) || in.gcount() > 0) {
      out.write(buffer.data(), in.gcount());
    }
  }
  state.SetBytesProcessed(state.iterations() * fixture.recordBytes);
}

BENCHMARK(BM_ExtractPayloadHostCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractPayloadCopyBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadWriteLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
