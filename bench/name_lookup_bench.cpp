// Writing many new files into one directory, as the container extraction
// does with a plus edition of many small files: every new name is looked up
// (does an entry that differs only in case exist?) before the file is written.
// The time per new file must not grow with the number of files already in the
// directory, on whatever file system the product lies.
//
// BM_PlainNewFiles writes the same files with no look-up and no temporary,
// one open, write and close each: what the file system itself costs, beside
// which the extraction is judged on a slow one (FUSE, network).
//
// QEL_BENCH_DIR is the directory on the file system to be measured (default
// TMPDIR); scripts/bench-file-systems.sh runs this on ext4, overlayfs, ramfs,
// vfat and FUSE scratch mounts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "payload/payload_records.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"

namespace {

namespace fs = std::filesystem;

fs::path BenchParent() {
  const char* chosen = std::getenv("QEL_BENCH_DIR");
  return chosen != nullptr && *chosen != '\0' ? fs::path(chosen) : fs::temp_directory_path();
}

// A container of `files` records of 64 bytes each, all in one directory.
void WriteContainer(const fs::path& path, int files) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string data(64, 'd');
  for (int i = 0; i < files; ++i) {
    char field[120];
    std::memset(field, ' ', sizeof field);
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "F%d.DAT", 100000 + i);
    std::memcpy(field, number, static_cast<std::size_t>(digits));
    const std::string name(field, sizeof field);
    const auto length = static_cast<std::uint32_t>(data.size());
    const char lengthBytes[4] = {static_cast<char>(length), static_cast<char>(length >> 8),
                                 static_cast<char>(length >> 16), static_cast<char>(length >> 24)};
    out << name;
    out.write(lengthBytes, 4);
    out << data;
  }
  if (!out) throw std::runtime_error("cannot write the container " + path.string());
}

void BM_NewFilesInOneDirectory(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  std::string pattern = (BenchParent() / "qel-lookup-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory in " + pattern);
  const fs::path root = pattern;
  const fs::path before = fs::current_path();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    char product_name[32];
    std::snprintf(product_name, sizeof product_name, "product%d", round++);
    const fs::path product = root / product_name;
    fs::create_directory(product);
    // Written afresh, not copied: some FUSE file systems lack the host's copy call.
    WriteContainer(product / "qel62pls.cab", files);
    fs::current_path(product);
    state.ResumeTiming();
    qel::ScriptedFrontEnd frontEnd;
    qel::MachineScope scope(frontEnd);
    if (qel::ExtractRecords("qel62pls.cab", ".\\") != 0) state.SkipWithError("the extraction failed");
  }
  fs::current_path(before);
  fs::remove_all(root);
  state.counters["files"] = files;
}
BENCHMARK(BM_NewFilesInOneDirectory)->Arg(3000)->Arg(6000)->Arg(12000)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PlainNewFiles(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  std::string pattern = (BenchParent() / "qel-plain-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory in " + pattern);
  const fs::path root = pattern;
  const std::string data(64, 'd');
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path product = root / ("product" + std::to_string(round++));
    fs::create_directory(product);
    state.ResumeTiming();
    for (int i = 0; i < files; ++i) {
      const std::string name = (product / ("F" + std::to_string(100000 + i) + ".DAT")).string();
      const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        state.SkipWithError("cannot write a plain file");
      }
      if (fd >= 0) close(fd);
    }
  }
  fs::remove_all(root);
  state.counters["files"] = files;
}
BENCHMARK(BM_PlainNewFiles)->Arg(3000)->Arg(6000)->Arg(12000)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
