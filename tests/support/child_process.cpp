/*
 * Runs a program in a forked child whose output goes to two files in a fresh temporary directory,
 * then waits, reads both files back and removes the directory. KitProgram builds the path of a
 * program that can be passed to it.
 */
#include "support/child_process.h"

#include <algorithm>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace qel::test {

ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory) {
  if (!std::filesystem::exists(program)) {
    throw std::runtime_error(program.string() + " is missing: build it before running the tests");
  }
  // The output goes to files rather than pipes, so a talkative program can
  // never block on a full pipe while the test waits for it.
  std::string captureDir = (std::filesystem::temp_directory_path() / "qel-run-XXXXXX").string();
  if (mkdtemp(captureDir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path outPath = std::filesystem::path(captureDir) / "out";
  const std::filesystem::path errPath = std::filesystem::path(captureDir) / "err";

  std::vector<std::string> argvStrings{program.string()};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argvStrings, which must stay unchanged until execv has used them; the
  // null added below ends the list.
  for (std::string& argument : argvStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = open("/dev/null", O_RDONLY);
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // test process; status 126 marks a failed setup.
    if (out < 0 || err < 0 || none < 0 || chdir(workingDirectory.c_str()) != 0) _exit(126);
    dup2(none, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails, since a successful call does not return.
    _exit(127);
  }
  int waitStatus = 0;
  // A signal can interrupt the wait and make waitpid return -1, so the call is repeated.
  while (waitpid(child, &waitStatus, 0) < 0) {
  }
  ProcessResult result;
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  result.out = ReadHostFile(outPath);
  result.err = ReadHostFile(errPath);
  std::filesystem::remove_all(captureDir);
  return result;
}

std::filesystem::path KitProgram(const std::string& name) {
  return std::filesystem::path(QEL_BINARY_DIR) / "bin" / name;
}


}  // namespace qel::test
