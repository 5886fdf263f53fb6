#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
// How long a stopping watcher waits for the broker to take the coincidences
// it published last.
inline constexpr std::chrono::seconds kLastPublicationsLimit{10};
// Lines about dropped messages: at most this many, then one a minute.
inline constexpr int kDroppedLinesShown = 10;
// Refused logins in a row after which the watcher stops with status 1 (the
// session's back-off makes that about ten seconds).
inline constexpr int kMostRefusedLogins = 5;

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
  // The watcher's clock moved on: the coincidences that can no longer change
  // are written and published.
  void Tick(std::int64_t nowUtc);
  // The watcher stops: the coincidences still open are written and published
  // as they stand.
  void Finish();

  std::uint64_t Dropped() const { return dropped_; }
  std::uint64_t Duplicates() const { return duplicates_; }
  std::uint64_t Coincidences() const { return coincidences_; }

 private:
  void Drop(const std::string& reason, std::int64_t nowUtc);
  void Write(const Coincidence& c);
  void Hand(const std::vector<Coincidence>& found);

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

// Tells apart a session that another client with the same id keeps taking
// over: the broker ends the older connection as soon as a client logs in with
// its id, so two watchers with one user end each other's session a few
// seconds after each login, over and over.
class TakeoverWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // A session that ends sooner than this after the login is a short one.
  static constexpr Clock::duration kShortSession = std::chrono::seconds(10);
  // This many short sessions in a row are told …
  static constexpr int kShortSessionsTold = 2;
  // … and told again at most this often while they go on.
  static constexpr Clock::duration kRetell = std::chrono::minutes(10);

  TakeoverWatch(std::string clientId, std::string user);
  void Connected(Clock::time_point now);
  // The line to say, when the loss looks like a takeover.
  std::optional<std::string> Disconnected(Clock::time_point now);

 private:
  std::string clientId_;
  std::string user_;
  std::optional<Clock::time_point> connectedAt_;
  int shortInARow_ = 0;
  std::optional<Clock::time_point> toldAt_;
};

// orvake-network watch: runs until SIGINT or SIGTERM. Returns the exit code.
int RunWatcher(const WatchOptions& options, const Say& say);

}  // namespace orvake::network
