#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "files/AppendFile.h"
#include "network/CoincidenceFinder.h"
#include "network/CommandLine.h"
#include "network/NoisyStations.h"
#include "network/WatcherJournal.h"

namespace orvake::network {

inline constexpr const char* kEchoSubscription = "orvake/v1/+/echo";
// The stations' retained status messages: where they are.
inline constexpr const char* kStatusSubscription = "orvake/v1/+/status";
inline constexpr const char* kCoincidenceTopic = "orvake/v1/coincidence";
// How long a stopping watcher waits for the broker to take the coincidences
// it published last.
inline constexpr std::chrono::seconds kLastPublicationsLimit{10};
// Lines about dropped messages: at most this many, then one a minute.
inline constexpr int kDroppedLinesShown = 10;
// Refused logins in a row after which the watcher stops with status 1 (the
// session's back-off makes that about ten seconds).
inline constexpr int kMostRefusedLogins = 5;

// Lines the journal may grow by, beyond twice the echoes held, before it is
// rewritten with only what is held.
inline constexpr std::size_t kJournalSlackLines = 10000;

using Say = std::function<void(const std::string& line)>;

// What the watcher does with each message from the broker, apart from the
// broker itself: the tests and the benchmark drive it directly.
class CoincidenceWatch {
 public:
  // Publishes a coincidence's message on the coincidence topic.
  using Publish = std::function<void(const std::string& payload)>;
  // Takes back what the journal in the output folder holds (the echoes held
  // and the coincidences written when the watcher last stopped or crashed).
  // Throws Error when the journal cannot be read.
  CoincidenceWatch(const WatchOptions& options, Publish publish, Say say);

  // One message on `topic`; `nowUtc` is the watcher's clock (seconds). An
  // echo that starts further ahead of it than the horizon is refused (it
  // would push every real echo out of the horizon), and so are the echoes
  // of a station on the watch list (NoisyStations).
  void OnMessage(std::string_view topic, std::string_view payload, std::int64_t nowUtc);
  // The watcher's clock moved on: the coincidences that can no longer change
  // are written and published.
  void Tick(std::int64_t nowUtc);
  // The watcher stops: the coincidences still open are written and published
  // as they stand, and the journal is emptied.
  void Finish();

  std::uint64_t Dropped() const { return dropped_; }
  std::uint64_t Duplicates() const { return duplicates_; }
  std::uint64_t Coincidences() const { return coincidences_; }
  // Echoes kept out because their station was on the watch list.
  std::uint64_t WatchListed() const { return watchListed_; }
  const StationRegistry& Registry() const { return registry_; }

 private:
  void Drop(const std::string& reason, std::int64_t nowUtc);
  // False when the coincidence was in the CSV already (before a crash).
  bool Write(const Coincidence& c);
  void Hand(const std::vector<Coincidence>& found);
  void Replay();
  // Journal lines fail as the CSV's do: told, and the watcher goes on.
  template <typename Step>
  void Journal(Step step);

  WatchOptions options_;
  Publish publish_;
  Say say_;
  StationRegistry registry_;  // before finder_, which asks it
  CoincidenceFinder finder_;
  std::map<std::string, std::unique_ptr<AppendFile>> files_;  // by month
  WatcherJournal journal_;
  NoisyStations noisy_;
  // Coincidences written before a crash, not handed back since the replay.
  std::set<std::string> written_;
  // Until the first row is written after a replay, the CSV's last row may be
  // one whose W line the crash cut off.
  bool checkLastRow_ = false;
  std::uint64_t dropped_ = 0;
  std::uint64_t duplicates_ = 0;
  std::uint64_t coincidences_ = 0;
  std::uint64_t watchListed_ = 0;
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
