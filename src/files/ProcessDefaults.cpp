/*
 * Sets process-wide signal and umask state, learning the old mask by replacing it.
 */
#include "files/ProcessDefaults.h"

#include <sys/stat.h>

#include <csignal>

namespace orvake {

void SetProcessDefaults() {
  std::signal(SIGPIPE, SIG_IGN);
  const mode_t mask = ::umask(022);
  ::umask(mask | 022);
}

}  // namespace orvake
