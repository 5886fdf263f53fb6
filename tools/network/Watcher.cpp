/*
 * Connects the broker session to the coincidence search. RunWatcher prepares the output folder,
 * the login and the signals, then sleeps in sigwait while the session's handlers pass each message
 * to CoincidenceWatch. That class checks topic, payload and start time, adds the echo to its
 * finder and, for each coincidence found, first appends a CSV row and then publishes the JSON. It
 * takes no lock itself; RunWatcher's mutex guards it.
 */
#include "network/Watcher.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "network/MqttSession.h"
#include "rmob/Upload.h"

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

// Counts each dropped message but limits the lines: the first ten are shown, later ones only when
// 60 seconds have passed since the last line. The line carries the running total, so drops passed
// over in silence still show in the next one.
void CoincidenceWatch::Drop(const std::string& reason, std::int64_t nowUtc) {
  ++dropped_;
  if (droppedLines_ < kDroppedLinesShown || nowUtc >= nextDroppedLine_) {
    ++droppedLines_;
    nextDroppedLine_ = nowUtc + 60;
    say_("message dropped (" + reason + "); " + std::to_string(dropped_) + " dropped so far");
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
  // Only an added echo goes on to the loop below. A repeat is counted apart from the drops and
  // without a line, because delivery at QoS 1 may bring the same message more than once.
  switch (finder_.Add(echo, found)) {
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
  for (const Coincidence& c : found) {
    ++coincidences_;
    Write(c);
    publish_(CoincidenceJson(c));
  }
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
  login.password = rmob::ReadPassword(options.passwordFile);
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
  // Must come before the session starts, because new threads inherit the mask. A thread without it
  // could take the signal, whose default action ends the process before the closing steps below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The publish callback needs the session, and the session needs handlers that use the watch. The
  // pointer breaks this circle; it must be set before Start, since the connected handler uses it
  // without a test.
  MqttSession* session = nullptr;
  std::mutex mutex;
  CoincidenceWatch watch(
      options,
      [&](const std::string& payload) {
        if (session != nullptr) {
          session->Publish(kCoincidenceTopic, payload, 1, false);
        }
      },
      say);
  MqttHandlers handlers;
  handlers.status = say;
  handlers.connected = [&] { session->Subscribe(kEchoSubscription, 1); };
  handlers.message = [&](const std::string& topic, std::string_view payload) {
    std::lock_guard lock(mutex);
    watch.OnMessage(topic, payload, NowUtc());
  };
  MqttSession mqtt(login, handlers);
  session = &mqtt;
  say("watching " + login.broker.Text() + " as '" + options.user + "', coincidences in " +
      options.outDir);
  mqtt.Start();
  int signal = 0;
  sigwait(&signals, &signal);
  mqtt.Stop();
  // The counters are plain integers, so they are read under the lock the message handler takes.
  std::lock_guard lock(mutex);
  say("stopped: " + std::to_string(watch.Coincidences()) + " coincidence lines, " +
      std::to_string(watch.Duplicates()) + " repeated echoes, " + std::to_string(watch.Dropped()) +
      " messages dropped");
  return 0;
}

}  // namespace orvake::network
