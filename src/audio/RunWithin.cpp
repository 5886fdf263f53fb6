/*
 * Runs a call on a detached thread and reports whether it finished before the limit passed or stop
 * was set. A call that did not is abandoned still running, so whatever it captured must outlive
 * the caller.
 */
#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/CaptureBackend.h"

namespace orvake {

bool RunWithin(std::chrono::milliseconds limit, const std::atomic<bool>* stop,
               std::function<void()> call) {
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  // Shared ownership, since an abandoned thread still locks this after the caller has returned.
  auto state = std::make_shared<State>();
  std::thread([state, call = std::move(call)] {
    pthread_setname_np(pthread_self(), "wave-call");
    call();
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->done.notify_all();
  }).detach();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(state->mutex);
  while (!state->finished && std::chrono::steady_clock::now() < deadline &&
         (stop == nullptr || !*stop)) {
    // Setting stop notifies nobody, so it is looked at every 100 ms.
    state->done.wait_for(lock, std::chrono::milliseconds(100));
  }
  return state->finished;
}

}  // namespace orvake
