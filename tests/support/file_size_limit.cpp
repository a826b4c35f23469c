/*
 * Sets the soft and hard limits alike, after ignoring the oversized-write signal.
 */
#include "support/file_size_limit.h"

#include <csignal>

namespace qel::test {

bool LimitFileSizes(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace qel::test
