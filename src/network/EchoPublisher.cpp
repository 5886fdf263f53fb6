#include "network/EchoPublisher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "files/PasswordFile.h"
#include "files/RegularFile.h"
#include "files/SafeFile.h"
#include "formats/JsonWriter.h"
#include "formats/LogReader.h"

namespace orvake {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLookInterval{200};
// While the last rows go out at Stop, how often the publisher looks again
// (acknowledgements wake it at once).
constexpr std::chrono::milliseconds kFinishLookInterval{20};
// What Stop keeps of kGoodbyeLimit for the goodbye after the last rows.
constexpr std::chrono::milliseconds kGoodbyeShare{250};
constexpr const char* kCoincidenceTopic = "orvake/v1/coincidence";
// The most bytes of the hourly log read in one look (a row is ~40 bytes).
constexpr std::size_t kHourPieceBytes = 256 * 1024;

// `exists` is false only for ENOENT. Any other failure gives empty text with `exists` true, so the
// constructor repeats a month instead of skipping to the end of the logs.
std::string ReadSmallFile(const std::filesystem::path& file, bool& exists) {
  // Opened without waiting: a FIFO under the name is not read.
  const RegularFileText read = ReadRegularFile(file.string(), 256);
  exists = read.Ok() || read.error != ENOENT;
  return read.Ok() ? read.bytes : std::string();
}

// The newest hourly-YYYY-MM.csv in `folder`, or "".
std::string NewestHourlyLog(const std::filesystem::path& folder) {
  std::string newest;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Only regular files: opening a FIFO under a log's name would wait.
    std::error_code kind;
    // "hourly-", "YYYY-MM" and ".csv" make 7 + 7 + 4 = 18 characters. With that fixed width the
    // order of the names is the order of the months.
    if (name.size() == 18 && name.starts_with("hourly-") && name.ends_with(".csv") &&
        name > newest && entry.is_regular_file(kind)) {
      newest = name;
    }
  }
  return newest;
}

}  // namespace

std::string EchoTopic(const std::string& user) {
  return "orvake/v1/" + user + "/echo";
}
std::string HourTopic(const std::string& user) {
  return "orvake/v1/" + user + "/hour";
}
std::string StatusTopic(const std::string& user) {
  return "orvake/v1/" + user + "/status";
}

std::string OnlineStatusJson(const std::string& user, const StationDescription& d) {
  JsonWriter json;
  return json.Object()
      .Key("station")
      .String(user)
      .Key("state")
      .String("online")
      .Key("observer")
      .String(d.observer)
      .Key("latitude")
      .Fixed(d.latitude, 6)
      .Key("longitude")
      .Fixed(d.longitude, 6)
      .Key("frequency")
      .String(d.frequency)
      .Key("version")
      .String(d.version)
      .End()
      .Text();
}

std::string OfflineStatusJson(const std::string& user) {
  JsonWriter json;
  return json.Object().Key("station").String(user).Key("state").String("offline").End().Text();
}

std::string HourJson(const std::string& user, std::int64_t hourStartUtc, std::int64_t echoes,
                     double seconds) {
  JsonWriter json;
  return json.Object()
      .Key("station")
      .String(user)
      .Key("hour_utc")
      .String(IsoUtc(hourStartUtc))
      .Key("echoes")
      .Integer(echoes)
      .Key("seconds_recorded")
      .Fixed(seconds, 1)
      .End()
      .Text();
}

EchoPublisher::EchoPublisher(std::filesystem::path folder, const NetworkSettings& settings,
                             StationDescription description, ClockQualitySource clock,
                             Report report, Confirmed confirmed)
    : folder_(folder.empty() ? std::filesystem::path(".") : std::move(folder)),
      user_(settings.user),
      description_(std::move(description)),
      clock_(std::move(clock)),
      report_(std::move(report)),
      confirmed_(std::move(confirmed)),
      follower_(folder_, settings.user) {
  MqttLogin login;
  login.broker = settings.broker;
  login.user = settings.user;
  login.password = ReadPassword(settings.passwordFile, settings.folder);
  login.caFile = settings.caFile.string();
  login.clientId = "orvake-station-" + settings.user;
  login.cleanSession = true;
  login.willTopic = StatusTopic(user_);
  login.willPayload = OfflineStatusJson(user_);
  login.willRetain = true;
  MqttHandlers handlers;
  handlers.connected = [this] { OnConnected(); };
  handlers.disconnected = [this] { OnDisconnected(); };
  handlers.acknowledged = [this](int id) { OnAcknowledged(id); };
  handlers.message = [this](const std::string& topic, std::string_view payload) {
    OnMessage(topic, payload);
  };
  handlers.status = [this](const std::string& line) { report_("network: " + line); };
  session_ = std::make_unique<MqttSession>(std::move(login), std::move(handlers));

  // Where the last run's acknowledged echoes ended; a station that joins the
  // network starts at the end of its logs.
  const auto file = folder_ / kPositionFile;
  bool exists = false;
  const std::string text = ReadSmallFile(file, exists);
  if (const auto p = ParseLogPosition(text)) {
    acknowledged_ = *p;
  } else if (!exists) {
    acknowledged_ = follower_.End();
    SavePosition(acknowledged_);
  } else {
    // Sending a month again costs only repeats, which receivers drop.
    const LogPosition end = follower_.End();
    acknowledged_ = {end.file, 0};
    report_("network: " + file.string() + " is not a position; sending the echo log " +
            (end.file.empty() ? std::string("from its start") : end.file + " again"));
  }
  read_ = acknowledged_;
  hourFile_ = NewestHourlyLog(folder_);
  std::error_code ec;
  hourOffset_ = hourFile_.empty() ? 0 : std::filesystem::file_size(folder_ / hourFile_, ec);
}

EchoPublisher::~EchoPublisher() {
  Stop();
}

// A second call while running does nothing. stop_ is never set back, so one publisher serves one
// Start and one Stop.
void EchoPublisher::Start() {
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Run(); });
    session_->Start();
  }
}

void EchoPublisher::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  const auto until = SteadyClock::now() + kGoodbyeLimit;
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    finishBy_ = until - kGoodbyeShare;
  }
  wake_.notify_all();
  thread_.join();
  session_->Stop(StatusTopic(user_), OfflineStatusJson(user_), until);
  // Acknowledgements that came with the goodbye.
  std::unique_lock lock(mutex_);
  Advance();
}

LogPosition EchoPublisher::Acknowledged() const {
  std::lock_guard lock(mutex_);
  return acknowledged_;
}

void EchoPublisher::OnConnected() {
  session_->Subscribe(kCoincidenceTopic, 1);
  {
    std::lock_guard lock(mutex_);
    freshConnection_ = true;
    connected_ = true;
    // Message ids of the old connection must not match acknowledgements of the new one.
    inFlight_.clear();
    read_ = acknowledged_;
  }
  wake_.notify_all();
}

void EchoPublisher::OnDisconnected() {
  {
    std::lock_guard lock(mutex_);
    connected_ = false;
    // Whatever was not acknowledged goes again on the next connection.
    inFlight_.clear();
    hoursInFlight_.clear();
    read_ = acknowledged_;
  }
  wake_.notify_all();
}

void EchoPublisher::OnAcknowledged(int messageId) {
  {
    std::lock_guard lock(mutex_);
    hoursInFlight_.erase(messageId);
    for (InFlight& f : inFlight_) {
      if (f.messageId == messageId && !f.acknowledged) {
        f.acknowledged = true;
        break;
      }
    }
  }
  wake_.notify_all();
}

// Needs no lock: user_ and confirmed_ do not change after construction. A coincidence without this
// station is dropped.
void EchoPublisher::OnMessage(const std::string& topic, std::string_view payload) {
  if (topic != kCoincidenceTopic || !confirmed_) {
    return;
  }
  try {
    const Coincidence c = ParseCoincidence(payload);
    std::optional<std::int64_t> own;
    std::vector<std::string> others;
    for (const CoincidenceMember& m : c.members) {
      if (m.station == user_) {
        own = m.startUtc;
      } else {
        others.push_back(m.station);
      }
    }
    if (own) {
      confirmed_(*own, others);
    }
  } catch (const NetworkMessageError&) {
    // Not a message of the watcher's: nothing to confirm.
  }
}

void EchoPublisher::Run() {
  std::unique_lock lock(mutex_);
  bool relisted = false;
  while (true) {
    // A pass that began before Stop may have read the logs before the
    // station's last rows: only a pass begun after it may end the run.
    const bool finishing = finishing_;
    if (finishing && !std::exchange(relisted, true)) {
      // The station has just written its last rows, perhaps in a log the
      // last listing did not show.
      follower_.Relist();
      hourListedAt_ = {};
    }
    if (std::exchange(freshConnection_, false)) {
      const std::string status = OnlineStatusJson(user_, description_);
      session_->Publish(StatusTopic(user_), status, 1, true);
    }
    bool allSent = false;
    if (connected_) {
      allSent = SendEchoes(lock);
    }
    Advance();
    if (connected_) {
      lock.unlock();
      const bool hoursSent = SendHours();
      lock.lock();
      allSent = allSent && hoursSent;
    }
    if (finishing) {
      const auto now = SteadyClock::now();
      if (!connected_ || now >= finishBy_ ||
          (allSent && inFlight_.empty() && hoursInFlight_.empty())) {
        break;
      }
      wake_.wait_until(lock, std::min(finishBy_, now + kFinishLookInterval));
      continue;
    }
    if (!finishing_) {
      wake_.wait_for(lock, kLookInterval);
    }
  }
}

void EchoPublisher::ReportLogProblem(std::string& told, const std::string& problem) {
  // Told once, and once more when it changes: the look comes five times a
  // second.
  if (problem != told) {
    told = problem;
    if (!problem.empty()) {
      report_("network: " + problem + "; its rows are not sent");
    }
  }
}

bool EchoPublisher::SendEchoes(std::unique_lock<std::mutex>& lock) {
  if (inFlight_.size() >= kMostEchoesInFlight) {
    return false;
  }
  const LogPosition from = read_;
  const std::size_t room = kMostEchoesInFlight - inFlight_.size();
  lock.unlock();
  const auto entries = follower_.Next(from, room);
  const std::string problem = follower_.Problem();
  lock.lock();
  ReportLogProblem(echoLogProblem_, problem);
  if (read_ != from || !connected_) {
    return false;  // the connection changed meanwhile: look again
  }
  if (entries.empty()) {
    return true;
  }
  const auto gap =
      std::chrono::duration_cast<SteadyClock::duration>(std::chrono::seconds(1)) / kEchoesPerSecond;
  for (const auto& entry : entries) {
    if (!entry.echo) {
      if (!entry.problem.empty()) {
        report_("network: echo log row not sent: " + entry.problem);
      }
      inFlight_.push_back({-1, entry.after, true});
      read_ = entry.after;
      continue;
    }
    const auto now = SteadyClock::now();
    if (now < nextSend_) {
      break;
    }
    EchoEvent e = *entry.echo;
    if (clock_) {
      if (const auto q = clock_()) {
        e.clock.synchronised = q->synchronised;
        e.clock.maxErrorMs = std::clamp(q->maxErrorMs, 0.0, kMostClockErrorMs);
      }
    }
    // The lock is held across the call so that the acknowledgement, which
    // may come at once on the session thread, finds its message.
    const auto id = session_->Publish(EchoTopic(user_), EchoEventJson(e), 1, false);
    if (!id) {
      break;
    }
    inFlight_.push_back({*id, entry.after, false});
    read_ = entry.after;
    nextSend_ = std::max(nextSend_, now - gap) + gap;
  }
  // Whatever is left is looked at next time.
  return false;
}

// Call with mutex_ held. Only the acknowledged front of the queue counts: with A and C
// acknowledged but not B, the position stops after A, so a restart cannot skip B. One save covers
// all entries removed.
void EchoPublisher::Advance() {
  LogPosition done = acknowledged_;
  while (!inFlight_.empty() && inFlight_.front().acknowledged) {
    done = inFlight_.front().after;
    inFlight_.pop_front();
  }
  if (done != acknowledged_) {
    acknowledged_ = done;
    SavePosition(done);
  }
}

void EchoPublisher::SavePosition(const LogPosition& p) {
  const std::string text = LogPositionText(p);
  const auto failure =
      ReplaceFile((folder_ / kPositionFile).string(),
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Only the first failure in a row is reported; a success arms the report again. acknowledged_
  // has moved on in memory either way.
  if (failure && !positionFailing_) {
    positionFailing_ = true;
    report_("network: cannot write " + (folder_ / kPositionFile).string() + ": " +
            std::strerror(failure->error) + "; echoes may be sent again after a restart");
  } else if (!failure) {
    positionFailing_ = false;
  }
}

bool EchoPublisher::SendHours() {
  // The folder holds the charts too: listed now and then, not at every look.
  const auto now = SteadyClock::now();
  if (hourFile_.empty() || now - hourListedAt_ >= EchoLogFollower::kListingInterval) {
    hourListedAt_ = now;
    newestHourFile_ = NewestHourlyLog(folder_);
  }
  const std::string newest = newestHourFile_;
  if (newest.empty()) {
    return true;
  }
  if (hourFile_.empty()) {
    hourFile_ = newest;
    hourOffset_ = 0;
  }
  // Opened without waiting, as the echo log is: a FIFO under its name is
  // refused.
  const LogPiece piece = ReadLogPiece(folder_ / hourFile_, hourOffset_, kHourPieceBytes);
  {
    std::lock_guard lock(mutex_);
    const bool refused = !piece.problem.empty() && piece.error != ENOENT;
    ReportLogProblem(hourLogProblem_,
                     refused ? (folder_ / hourFile_).string() + " " + piece.problem : "");
    if (refused) {
      return true;  // nothing that can be sent
    }
  }
  const std::string& rest = piece.bytes;
  std::size_t begin = 0;
  bool allSent = true;
  while (true) {
    const auto end = rest.find('\n', begin);
    if (end == std::string::npos) {
      break;
    }
    std::vector<std::string> problems;
    LogReadOptions options;
    options.fromFileStart = hourOffset_ + begin == 0;
    options.readUnendedLine = false;
    const auto rows = ReadHourlyLog(std::string_view(rest).substr(begin, end + 1 - begin),
                                    hourFile_, problems, options);
    if (!rows.empty()) {
      // The lock is held across the call so that the acknowledgement finds
      // its message.
      std::lock_guard lock(mutex_);
      const auto id = session_->Publish(
          HourTopic(user_),
          HourJson(user_, rows.front().hourStartUtc, rows.front().echoes, rows.front().seconds), 1,
          false);
      if (!id) {
        allSent = false;
        break;  // not connected: this row goes next time
      }
      hoursInFlight_.insert(*id);
    }
    begin = end + 1;
  }
  hourOffset_ += begin;
  if (begin == 0 && rest.size() == kHourPieceBytes) {
    hourOffset_ += rest.size();  // no row is that long: passed by
    allSent = false;
  } else if (hourOffset_ < piece.size && begin > 0) {
    allSent = false;  // the next piece
  }
  if (newest > hourFile_ && begin == rest.size() && hourOffset_ >= piece.size) {
    hourFile_ = newest;
    hourOffset_ = 0;
    allSent = false;  // the new month's log is read next time
  }
  return allSent;
}

}  // namespace orvake
