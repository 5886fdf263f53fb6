#pragma once

#include <algorithm>
#include <chrono>

namespace orvake {

// Pause before the next attempt to reach something that went away (the sound
// input, the broker): 2 s for the first few, then doubling up to 30 s, so a
// long outage costs a connection attempt twice a minute.
inline std::chrono::steady_clock::duration RetryDelay(int failedAttempts) {
  using std::chrono::seconds;
  constexpr int kQuickAttempts = 5;
  if (failedAttempts <= kQuickAttempts) {
    return seconds(2);
  }
  const int doublings = std::min(failedAttempts - kQuickAttempts, 4);
  return std::min<std::chrono::steady_clock::duration>(seconds(2 << doublings), seconds(30));
}

}  // namespace orvake
