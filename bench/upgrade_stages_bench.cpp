// The four stages of an upgrade, each timed on its own and, in the same
// repetition, beside the tool a user would use for the same bytes:
//   payload extraction   beside cp of pkunzip.exe and qel62pls.cod
//   decoding             beside cp of qel62pls.cod
//   unpacking (pkunzip)  beside unzip -o of the same qel62pls.zip
//   container extraction beside cp -r of the plus edition it holds
// Every repetition starts from clean page-cache writeback (sync) with warm
// inputs; caches cannot be dropped here, so every figure is a warm one.
//
// Needs an upgr62.exe built by upgr62-pack; scripts/bench.sh makes one and runs
// this program:
//   QEL_BENCH_INSTALLER  the built upgr62.exe
//   QEL_BENCH_PLUS       the plus edition it was built from
//   QEL_BENCH_WORK       a scratch directory on the same disk (made if missing)
//   QEL_BENCH_TERMINAL   1: show the decoder's box on this terminal, as the
//                        installer does (run it in tmux); else a scripted screen
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "payload/payload_records.h"
#include "payload/step_up_decoder.h"
#include "platform/command/command.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "tui/progress_box.h"
#include "platform/terminal/posix/terminal_front_end.h"
#include "platform/terminal/posix/terminal_environment.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

fs::path RequiredPath(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(variable) +
                             " is not set; run scripts/bench.sh, which builds an installer and sets it");
  }
  return fs::absolute(value);
}

struct Setup {
  fs::path installer;
  fs::path plus;
  fs::path work;
  fs::path inputs;  // qel62pls.cod, .zip and .cab of the installer, made once
};

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The CPU time of this process, or of its waited-for children.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a program in a directory with its output thrown away; fails loudly
// when it does not end with 0, since a timing of a failed copy means nothing.
void RunTool(const std::vector<std::string>& arguments, const fs::path& directory) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " + arguments[0]);
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    if (chdir(directory.c_str()) == 0) execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " failed in " + directory.string() +
                             "; check that it is installed and that the disk has room");
  }
}

double TimeTool(const std::vector<std::string>& arguments, const fs::path& directory) {
  const auto start = std::chrono::steady_clock::now();
  RunTool(arguments, directory);
  return Seconds(std::chrono::steady_clock::now() - start);
}

// A directory made empty, with what was written before on the disk already,
// so that its writeback does not land in the next measurement.
fs::path FreshDirectory(const fs::path& path) {
  fs::remove_all(path);
  fs::create_directories(path);
  sync();
  return path;
}

// The front end for the stages that draw (the decoder's progress box).
FrontEnd& StageFrontEnd() {
  static std::unique_ptr<FrontEnd> frontEnd = [] () -> std::unique_ptr<FrontEnd> {
    const char* terminal = std::getenv("QEL_BENCH_TERMINAL");
    if (terminal != nullptr && std::string(terminal) == "1") {
      TerminalOptions options = TerminalOptionsFromEnvironment();
      options.applicationName = "upgrade stages benchmark";
      return OpenTerminalFrontEnd(options);
    }
    return std::make_unique<ScriptedFrontEnd>();
  }();
  return *frontEnd;
}

// Runs one stage with the current directory set to `directory` on a fresh
// machine; returns its wall time and adds its CPU time to cpuSeconds.
template <typename Stage>
double TimeStage(const fs::path& directory, Stage stage, double& cpuSeconds, int cpuOf = RUSAGE_SELF) {
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  MachineScope machine(StageFrontEnd());
  const double cpuBefore = CpuSeconds(cpuOf);
  const auto start = std::chrono::steady_clock::now();
  stage();
  const double wall = Seconds(std::chrono::steady_clock::now() - start);
  cpuSeconds += CpuSeconds(cpuOf) - cpuBefore;
  fs::current_path(previous);
  return wall;
}

void LinkInto(const fs::path& file, const fs::path& directory) {
  fs::create_hard_link(file, directory / file.filename());
}

void RunExtractor() {
  // The built-in runner, as on a machine without COMSPEC.
  unsetenv("COMSPEC");
  RunCommand("pkunzip -o qel62pls.zip > nul");
}

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup made;
    made.installer = RequiredPath("QEL_BENCH_INSTALLER");
    made.plus = RequiredPath("QEL_BENCH_PLUS");
    made.work = std::getenv("QEL_BENCH_WORK") != nullptr ? RequiredPath("QEL_BENCH_WORK")
                                                         : made.installer.parent_path() / "stages";
    made.inputs = FreshDirectory(made.work / "inputs");
    fs::copy_file(made.installer, made.inputs / "upgr62.exe");
    double ignored = 0;
    TimeStage(made.inputs, [] {
      ExtractPayload("upgr62.exe", ".\\");
      DecodeStepUpFile("qel62pls.cod", "qel62pls.zip", {ShowProgressBox, ShowPercentDone, RemoveProgressBox});
      RunExtractor();
    }, ignored);
    if (!fs::exists(made.inputs / "qel62pls.cab")) {
      throw std::runtime_error("the installer " + made.installer.string() +
                               " did not yield qel62pls.cab; check it with upgr62-pack verify");
    }
    return made;
  }();
  return setup;
}

// One repetition: the stage and the tool, in alternating order so that
// neither always runs on the other's heels. Before the first, both run once
// untimed: the first run after another stage's was the slowest by far.
template <typename Stage, typename Tool>
void MeasureBeside(benchmark::State& state, std::int64_t bytes, Stage stage, Tool tool) {
  static int repetition = 0;
  double stageSeconds = 0;
  double toolSeconds = 0;
  double cpuSeconds = 0;
  if (repetition++ == 0) {
    stage(cpuSeconds);
    tool();
    cpuSeconds = 0;
  }
  for (auto _ : state) {
    if (repetition++ % 2 == 0) {
      stageSeconds = stage(cpuSeconds);
      toolSeconds = tool();
    } else {
      toolSeconds = tool();
      stageSeconds = stage(cpuSeconds);
    }
    state.SetIterationTime(stageSeconds);
  }
  state.counters["tool_s"] = toolSeconds;
  state.counters["stage_cpu_s"] = cpuSeconds;
  state.counters["stage_per_tool"] = stageSeconds / toolSeconds;
  state.counters["MB_per_s"] = static_cast<double>(bytes) / stageSeconds / 1e6;
}

// The setup, or nullptr after telling the benchmark why there is none.
const Setup* SetupOrSkip(benchmark::State& state) {
  try {
    return &TheSetup();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return nullptr;
  }
}

// A stage's outputs go when it is done, so that they take neither the disk
// nor the page cache from the stages after it.
void RemoveOutputs(std::initializer_list<fs::path> directories) {
  for (const fs::path& directory : directories) fs::remove_all(directory);
  sync();
}

std::int64_t SizeOf(const fs::path& file) { return static_cast<std::int64_t>(fs::file_size(file)); }

void BM_PayloadExtractionBesideCp(benchmark::State& state) {
  const Setup* found = SetupOrSkip(state);
  if (found == nullptr) return;
  const Setup& setup = *found;
  const fs::path run = setup.work / "payload";
  const fs::path copy = setup.work / "payload-cp";
  const std::int64_t bytes = SizeOf(setup.inputs / "pkunzip.exe") + SizeOf(setup.inputs / "qel62pls.cod");
  MeasureBeside(
      state, bytes,
      [&](double& cpu) {
        LinkInto(setup.installer, FreshDirectory(run));
        return TimeStage(run, [] { ExtractPayload("upgr62.exe", ".\\"); }, cpu);
      },
      [&] {
        FreshDirectory(copy);
        return TimeTool({"cp", (setup.inputs / "pkunzip.exe").string(),
                         (setup.inputs / "qel62pls.cod").string(), copy.string()},
                        copy);
      });
  RemoveOutputs({run, copy});
}

void BM_DecodingBesideCp(benchmark::State& state) {
  const Setup* found = SetupOrSkip(state);
  if (found == nullptr) return;
  const Setup& setup = *found;
  const fs::path run = setup.work / "decode";
  const fs::path copy = setup.work / "decode-cp";
  MeasureBeside(
      state, SizeOf(setup.inputs / "qel62pls.cod"),
      [&](double& cpu) {
        LinkInto(setup.inputs / "qel62pls.cod", FreshDirectory(run));
        return TimeStage(run, [] { DecodeStepUpFile("qel62pls.cod", "qel62pls.zip", {ShowProgressBox, ShowPercentDone, RemoveProgressBox}); }, cpu);
      },
      [&] {
        FreshDirectory(copy);
        return TimeTool({"cp", (setup.inputs / "qel62pls.cod").string(), "qel62pls.zip"}, copy);
      });
  RemoveOutputs({run, copy});
}

void BM_PkunzipBesideUnzip(benchmark::State& state) {
  const Setup* found = SetupOrSkip(state);
  if (found == nullptr) return;
  const Setup& setup = *found;
  const fs::path run = setup.work / "pkunzip";
  const fs::path other = setup.work / "pkunzip-unzip";
  MeasureBeside(
      state, SizeOf(setup.inputs / "qel62pls.cab"),
      [&](double& cpu) {
        FreshDirectory(run);
        LinkInto(setup.inputs / "qel62pls.zip", run);
        LinkInto(setup.inputs / "pkunzip.exe", run);
        return TimeStage(run, RunExtractor, cpu, RUSAGE_CHILDREN);
      },
      [&] {
        FreshDirectory(other);
        return TimeTool({"unzip", "-q", "-o", (setup.inputs / "qel62pls.zip").string()}, other);
      });
  RemoveOutputs({run, other});
}

void BM_ContainerExtractionBesideCpR(benchmark::State& state) {
  const Setup* found = SetupOrSkip(state);
  if (found == nullptr) return;
  const Setup& setup = *found;
  const fs::path run = setup.work / "container";
  const fs::path copy = setup.work / "container-cp";
  MeasureBeside(
      state, SizeOf(setup.inputs / "qel62pls.cab"),
      [&](double& cpu) {
        LinkInto(setup.inputs / "qel62pls.cab", FreshDirectory(run));
        return TimeStage(run, [] { ExtractRecords("qel62pls.cab", ".\\"); }, cpu);
      },
      [&] {
        FreshDirectory(copy);
        return TimeTool({"cp", "-r", setup.plus.string(), (copy / "plus").string()}, copy);
      });
  RemoveOutputs({run, copy});
}

// One iteration is one whole stage; --benchmark_repetitions sets the rounds.
BENCHMARK(BM_PayloadExtractionBesideCp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodingBesideCp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PkunzipBesideUnzip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerExtractionBesideCpR)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
