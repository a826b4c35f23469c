/*
 * Finds a tool on PATH and runs it with fork and execv. Both output streams come back through one
 * pipe, which is read until its end before the exit status is collected.
 */
#include "pack/signing/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace qel::pack {
namespace {

constexpr std::size_t kMostSaid = 64u << 10;

}  // namespace

std::filesystem::path FindTool(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    // An empty entry in PATH stands for the current directory by custom; it is skipped, so no tool
    // is taken from there.
    if (!folder.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

ToolRun RunTool(const std::vector<std::string>& command) {
  // execv wants writable strings. argv points into words, which must not change until the child
  // has started.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ToolRun run;
  int ends[2];
  if (command.empty() || pipe2(ends, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return run;
  }
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    dup2(ends[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held this end open, the read below would never see the end of the output.
  close(ends[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Read to the end whatever is kept, so that the tool never blocks on a full pipe.
    if (run.said.size() < kMostSaid) run.said.append(buffer, static_cast<std::size_t>(got));
  }
  close(ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The child exits with 127 when execv fails, so a tool that itself exits with 127 counts as not
  // started too. One ended by a signal counts as started, with status -1.
  run.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace qel::pack
