// The signals of a POSIX host: what a run sets for the process, and the
// signals that end a run from outside held back while work completes.
#include "platform/run/host_signals.h"

#include <pthread.h>

#include <csignal>

#include "platform/run/program_run.h"

namespace qel {

// Set once for the whole process at the start of a run. A file over the size
// limit (RLIMIT_FSIZE) must fail its write as a full disk does, not end the
// program by the signal the host sends by default. (Commands the program runs
// start with every signal at its default again.)
void SetHostSignalDispositions() { std::signal(SIGXFSZ, SIG_IGN); }

void WithEndingSignalsHeld(const std::function<void()>& work) {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&held, signal);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  struct Release {
    sigset_t mask;
    ~Release() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } release{before};
  work();
}

}  // namespace qel
