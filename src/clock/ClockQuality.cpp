#include "clock/ClockQuality.h"

#include <sys/timex.h>

namespace orvake {

std::optional<ClockQuality> ReadKernelClockQuality() {
  timex t{};
  const int state = ntp_adjtime(&t);
  if (state == -1) {
    return std::nullopt;
  }
  ClockQuality q;
  // STA_UNSYNC is set while no time source disciplines the clock; the kernel
  // also reports TIME_ERROR then.
  q.synchronised = (t.status & STA_UNSYNC) == 0 && state != TIME_ERROR;
  q.maxErrorMs = static_cast<double>(t.maxerror) / 1000.0;  // microseconds
  q.estimatedErrorMs = static_cast<double>(t.esterror) / 1000.0;
  return q;
}

}  // namespace orvake
