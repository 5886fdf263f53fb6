#include "network/Watcher.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <utility>
#include <vector>

#include "files/PasswordFile.h"
#include "network/MqttSession.h"
#include "network/Printable.h"

namespace orvake::network {

namespace {

// orvake/v1/<station>/echo: the station, or nothing.
std::optional<std::string_view> EchoTopicStation(std::string_view topic) {
  constexpr std::string_view kHead = "orvake/v1/";
  constexpr std::string_view kTail = "/echo";
  // The size test asks for at least one character between head and tail. It also catches the case
  // where the two overlap: "orvake/v1/echo" passes both other tests by sharing a slash, but its 14
  // characters less 10 and 5 would wrap round in the length below.
  if (!topic.starts_with(kHead) || !topic.ends_with(kTail) ||
      topic.size() <= kHead.size() + kTail.size()) {
    return std::nullopt;
  }
  return topic.substr(kHead.size(), topic.size() - kHead.size() - kTail.size());
}

std::int64_t NowUtc() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The option is in minutes and the finder takes seconds, so a horizon of 60 becomes 3600.
CoincidenceWatch::CoincidenceWatch(const WatchOptions& options, Publish publish, Say say)
    : options_(options),
      publish_(std::move(publish)),
      say_(std::move(say)),
      finder_(options.windowS, static_cast<std::int64_t>(options.horizonMin) * 60) {}

void CoincidenceWatch::Drop(const std::string& reason, std::int64_t nowUtc) {
  ++dropped_;
  if (droppedLines_ < kDroppedLinesShown || nowUtc >= nextDroppedLine_) {
    ++droppedLines_;
    nextDroppedLine_ = nowUtc + 60;
    say_("message dropped (" + Printable(reason) + "); " + std::to_string(dropped_) +
         " dropped so far");
  }
}

// The month comes from the coincidence's start, not from the clock, so a late one still goes to
// the file of its own month. A file object is made at the first row of its month and kept for the
// rows after it.
void CoincidenceWatch::Write(const Coincidence& c) {
  const std::string month = LogUtc(c.startUtc).substr(0, 7);
  auto& file = files_[month];
  if (!file) {
    file = std::make_unique<AppendFile>(
        (std::filesystem::path(options_.outDir) / ("coincidences-" + month + ".csv")).string(),
        kCoincidenceHeader);
  }
  try {
    file->Append(CoincidenceRow(c));
  } catch (const Error& e) {
    // The coincidence is still published; the next row tries the file again.
    say_(e.what());
  }
}

void CoincidenceWatch::OnMessage(std::string_view topic, std::string_view payload,
                                 std::int64_t nowUtc) {
  const auto station = EchoTopicStation(topic);
  if (!station) {
    Drop("not an echo topic", nowUtc);
    return;
  }
  EchoEvent echo;
  try {
    echo = ParseEchoEvent(payload);
  } catch (const NetworkMessageError& e) {
    Drop(e.what(), nowUtc);
    return;
  }
  if (echo.station != *station) {
    Drop("echo of '" + echo.station + "' on another station's topic", nowUtc);
    return;
  }
  if (echo.startUtc > nowUtc + kMostFutureS) {
    Drop("echo " + EchoId(echo) + " starts in the future", nowUtc);
    return;
  }
  std::vector<Coincidence> found;
  finder_.Advance(nowUtc, found);
  Hand(found);
  found.clear();
  const auto outcome = finder_.Add(echo, found);
  Hand(found);
  switch (outcome) {
    case CoincidenceFinder::Outcome::kDuplicate:
      ++duplicates_;
      return;
    case CoincidenceFinder::Outcome::kLate:
      Drop("echo " + EchoId(echo) + " is older than the horizon", nowUtc);
      return;
    case CoincidenceFinder::Outcome::kFull:
      Drop("too many echoes held", nowUtc);
      return;
    case CoincidenceFinder::Outcome::kAdded:
      break;
  }
}

void CoincidenceWatch::Hand(const std::vector<Coincidence>& found) {
  for (const Coincidence& c : found) {
    ++coincidences_;
    Write(c);
    publish_(CoincidenceJson(c));
  }
}

void CoincidenceWatch::Tick(std::int64_t nowUtc) {
  std::vector<Coincidence> found;
  finder_.Advance(nowUtc, found);
  Hand(found);
}

void CoincidenceWatch::Finish() {
  std::vector<Coincidence> found;
  finder_.Finish(found);
  Hand(found);
}

TakeoverWatch::TakeoverWatch(std::string clientId, std::string user)
    : clientId_(std::move(clientId)), user_(std::move(user)) {}

void TakeoverWatch::Connected(Clock::time_point now) {
  connectedAt_ = now;
}

std::optional<std::string> TakeoverWatch::Disconnected(Clock::time_point now) {
  const bool isShort = connectedAt_ && now - *connectedAt_ < kShortSession;
  connectedAt_.reset();
  shortInARow_ = isShort ? shortInARow_ + 1 : 0;
  if (shortInARow_ < kShortSessionsTold || (toldAt_ && now - *toldAt_ < kRetell)) {
    return std::nullopt;
  }
  toldAt_ = now;
  return "another client with the same id '" + clientId_ +
         "' took the session at the broker (it ended " + std::to_string(shortInARow_) +
         " times in a row within seconds of the login): only one watcher with --user '" + user_ +
         "' can run at a time";
}

int RunWatcher(const WatchOptions& options, const Say& say) {
  std::error_code ec;
  std::filesystem::create_directories(options.outDir, ec);
  if (ec) {
    throw Error("cannot make the folder " + options.outDir + ": " + ec.message());
  }
  MqttLogin login;
  login.broker = ParseBrokerUrl(options.broker);
  login.user = options.user;
  login.password = ReadPassword(options.passwordFile);
  login.caFile = options.caFile;
  // A fixed client id and a kept session: echoes published while the watcher
  // is away wait for it at the broker.
  login.clientId = "orvake-network-watch-" + options.user;
  login.cleanSession = false;

  // SIGINT and SIGTERM are taken by sigwait below, on no other thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Every line the watcher says may hold text from the network.
  const Say shown = [&say](const std::string& line) { say(Printable(line)); };
  MqttSession* session = nullptr;
  std::mutex mutex;
  // Coincidences published and acknowledged by the broker (PUBACK; the
  // watcher publishes nothing else), so that the last ones go out before the
  // goodbye.
  std::mutex sentMutex;
  std::condition_variable allSent;
  std::uint64_t published = 0;
  std::uint64_t acknowledged = 0;
  CoincidenceWatch watch(
      options,
      [&](const std::string& payload) {
        if (session != nullptr && session->Publish(kCoincidenceTopic, payload, 1, false)) {
          std::lock_guard lock(sentMutex);
          ++published;
        }
      },
      shown);
  TakeoverWatch takeover(login.clientId, options.user);
  MqttHandlers handlers;
  handlers.status = shown;
  handlers.connected = [&] {
    takeover.Connected(TakeoverWatch::Clock::now());
    session->Subscribe(kEchoSubscription, 1);
  };
  handlers.acknowledged = [&](int) {
    std::lock_guard lock(sentMutex);
    ++acknowledged;
    allSent.notify_all();
  };
  handlers.disconnected = [&] {
    {
      // What the lost connection had not sent is gone with its client.
      std::lock_guard lock(sentMutex);
      acknowledged = published;
      allSent.notify_all();
    }
    if (const auto line = takeover.Disconnected(TakeoverWatch::Clock::now())) {
      shown(*line);
    }
  };
  handlers.message = [&](const std::string& topic, std::string_view payload) {
    std::lock_guard lock(mutex);
    watch.OnMessage(topic, payload, NowUtc());
  };
  // A login the broker refuses stays refused until someone mends the
  // password or the broker's users: after a few tries the watcher stops
  // with a failure, so a service manager shows it instead of a loop.
  std::atomic<bool> gaveUp{false};
  handlers.refused = [&](int inARow) {
    if (inARow >= kMostRefusedLogins) {
      gaveUp = true;
    }
  };
  MqttSession mqtt(login, handlers);
  session = &mqtt;
  shown("watching " + login.broker.Text() + " as '" + options.user + "', coincidences in " +
        options.outDir);
  mqtt.Start();
  // Each second, the coincidences that can no longer change go out.
  const timespec tick{1, 0};
  while (!gaveUp && sigtimedwait(&signals, nullptr, &tick) < 0) {
    std::lock_guard lock(mutex);
    watch.Tick(NowUtc());
  }
  {
    // What is still open goes out as it stands, while the session is up.
    std::lock_guard lock(mutex);
    watch.Finish();
  }
  {
    std::unique_lock lock(sentMutex);
    allSent.wait_for(lock, kLastPublicationsLimit, [&] { return acknowledged >= published; });
  }
  mqtt.Stop();
  std::lock_guard lock(mutex);
  // Echoes that came during the wait are in the CSV too.
  watch.Finish();
  shown("stopped: " + std::to_string(watch.Coincidences()) + " coincidence lines, " +
        std::to_string(watch.Duplicates()) + " repeated echoes, " +
        std::to_string(watch.Dropped()) + " messages dropped");
  if (gaveUp) {
    shown("the broker refused the login of '" + options.user + "' " +
          std::to_string(kMostRefusedLogins) + " times in a row: giving up");
    return 1;
  }
  return 0;
}

}  // namespace orvake::network
