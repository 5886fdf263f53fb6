#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "files/AppendFile.h"
#include "network/CoincidenceFinder.h"
#include "network/CommandLine.h"

namespace orvake::network {

inline constexpr const char* kEchoSubscription = "orvake/v1/+/echo";
inline constexpr const char* kCoincidenceTopic = "orvake/v1/coincidence";
// An echo that claims to start further ahead of the watcher's clock than this
// is refused: it would push every real echo out of the horizon.
inline constexpr std::int64_t kMostFutureS = 600;
// Lines about dropped messages: at most this many, then one a minute.
inline constexpr int kDroppedLinesShown = 10;

using Say = std::function<void(const std::string& line)>;

// What the watcher does with each message from the broker, apart from the
// broker itself: the tests and the benchmark drive it directly.
class CoincidenceWatch {
 public:
  // Publishes a coincidence's message on the coincidence topic.
  using Publish = std::function<void(const std::string& payload)>;
  CoincidenceWatch(const WatchOptions& options, Publish publish, Say say);

  // One message on `topic`; `nowUtc` is the watcher's clock (seconds).
  void OnMessage(std::string_view topic, std::string_view payload, std::int64_t nowUtc);

  std::uint64_t Dropped() const { return dropped_; }
  std::uint64_t Duplicates() const { return duplicates_; }
  std::uint64_t Coincidences() const { return coincidences_; }

 private:
  void Drop(const std::string& reason, std::int64_t nowUtc);
  void Write(const Coincidence& c);

  WatchOptions options_;
  Publish publish_;
  Say say_;
  CoincidenceFinder finder_;
  std::map<std::string, std::unique_ptr<AppendFile>> files_;  // by month
  std::uint64_t dropped_ = 0;
  std::uint64_t duplicates_ = 0;
  std::uint64_t coincidences_ = 0;
  int droppedLines_ = 0;
  std::int64_t nextDroppedLine_ = 0;
};

// orvake-network watch: runs until SIGINT or SIGTERM. Returns the exit code.
int RunWatcher(const WatchOptions& options, const Say& say);

}  // namespace orvake::network
