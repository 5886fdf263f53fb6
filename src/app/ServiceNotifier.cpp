/*
 * Sends state messages to systemd and lets the watchdog ping through only on recent life. The
 * constructor takes the interval that Ping later measures against, BlockTaken leaves a time for
 * Ping to read, and Ready and Status share the last text sent so that repeats stay quiet.
 */
#include "app/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace orvake {

namespace {

std::int64_t Ns(ServiceNotifier::Steady t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

ServiceNotifier::ServiceNotifier() {
  std::uint64_t usec = 0;
  // The environment is left in place: the station starts no service of its
  // own, and an input command should not inherit a watchdog either way.
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    interval_ = std::chrono::microseconds(usec);
  }
}

void ServiceNotifier::Ready(const std::string& status) {
  if (ready_) {
    Status(status);
    return;
  }
  ready_ = true;
  status_ = status;
  sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void ServiceNotifier::Status(const std::string& status) {
  if (status == status_) {
    return;
  }
  status_ = status;
  sd_notify(0, ("STATUS=" + status).c_str());
}

void ServiceNotifier::Stopping() {
  sd_notify(0, "STOPPING=1\nSTATUS=shutting down");
}

void ServiceNotifier::BlockTaken(Steady now) {
  // Relaxed order is enough: the time stands alone and announces no other data.
  lastBlockNs_.store(Ns(now), std::memory_order_relaxed);
}

bool ServiceNotifier::Ping(Steady now, Steady retryBeat) {
  if (!WatchdogEnabled()) {
    return false;
  }
  const std::int64_t lastLife =
      std::max(lastBlockNs_.load(std::memory_order_relaxed), Ns(retryBeat));
  const std::int64_t interval =
      std::chrono::duration_cast<std::chrono::nanoseconds>(interval_).count();
  // With a 10 s interval and life last seen at 100 s, 109 s pings and 110 s does not; zero means
  // no life yet.
  if (lastLife <= 0 || Ns(now) - lastLife >= interval) {
    return false;
  }
  sd_notify(0, "WATCHDOG=1");
  return true;
}

}  // namespace orvake
