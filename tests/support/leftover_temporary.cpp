/*
 * Forks a child that writes part of a file through AtomicFile and ends with _exit, so that the
 * temporary stays behind; the child reports its path through a pipe, and the parent returns it.
 */
#include "support/leftover_temporary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/posix/write_all.h"

namespace qel::test {

std::string LeaveTemporaryAsAKilledRun(const std::string& target, const posix::TemporaryNaming& naming) {
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    posix::AtomicFile file;
    if (file.Open(AT_FDCWD, target, naming, 0644) != 0 || posix::WriteAll(file.fd(), "part of a file") != 0) _exit(1);
    _exit(posix::WriteAll(report[1], file.temporaryPath()) == 0 ? 0 : 1);  // no destructor runs
  }
  // While the parent holds its own write end open, the read loop below would never see end of
  // file.
  close(report[1]);
  std::string path;
  char block[256];
  for (ssize_t got; (got = read(report[0], block, sizeof block)) > 0;) path.append(block, static_cast<std::size_t>(got));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? path : std::string();
}

}  // namespace qel::test
