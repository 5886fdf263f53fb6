#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace orvake {

// Tells systemd how the station is (sd_notify): READY=1 once it records,
// STATUS= with its state in a few words, STOPPING=1 at shut-down, and
// WATCHDOG=1 while the block thread lives. Outside a notify service
// (NOTIFY_SOCKET unset) every call does nothing.
//
// The watchdog is only fed from proof of life: a block taken, or (with the
// input lost) the capture thread's retry loop turning, within the watchdog
// interval. A station whose block thread hangs stops pinging, and systemd
// restarts it.
class ServiceNotifier {
 public:
  using Steady = std::chrono::steady_clock::time_point;

  // Reads WATCHDOG_USEC (and WATCHDOG_PID) of this process.
  ServiceNotifier();

  bool WatchdogEnabled() const { return interval_.count() > 0; }
  // The watchdog interval systemd set; zero when there is none.
  std::chrono::microseconds Interval() const { return interval_; }
  // How often to call Ping: half the interval.
  std::chrono::microseconds PingInterval() const { return interval_ / 2; }

  void Ready(const std::string& status);
  // Sends the status when it differs from the last one sent.
  void Status(const std::string& status);
  void Stopping();

  // A block was taken at `now`; any thread may call it.
  void BlockTaken(Steady now);
  // Sends WATCHDOG=1 when a block was taken, or the retry loop last turned
  // (`retryBeat`), within the interval before `now`. Returns whether it did.
  bool Ping(Steady now, Steady retryBeat);

 private:
  std::chrono::microseconds interval_{0};
  std::atomic<std::int64_t> lastBlockNs_{0};
  bool ready_ = false;
  std::string status_;
};

}  // namespace orvake
