#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "clock/ClockQuality.h"
#include "network/CoincidenceFinder.h"
#include "network/EchoLogFollower.h"
#include "network/MqttSession.h"
#include "network/NetworkSettings.h"

namespace orvake {

// The station's part in the network. It follows the echo log (the durable
// record) and publishes every row on orvake/v1/<user>/echo (QoS 1), each
// UTC hour's row of the hourly log on orvake/v1/<user>/hour (QoS 1), and the
// station's description on orvake/v1/<user>/status (retained; the broker's
// last will says offline). It hears the coincidences on orvake/v1/coincidence
// that hold one of its echoes.
//
// Once the broker has acknowledged an echo, the place after it in the logs
// goes to the position file (kPositionFile in the station folder, replaced
// whole). After an outage, a refused login or a restart, every row after that
// place is sent again, in order, at most kEchoesPerSecond a second. Delivery
// is at least once: a row may be sent twice, with the same id.
//
// Everything runs on threads of its own; the station only creates and stops
// it, so the block thread never waits for the network. Stop, after the
// station has written its last rows, sends them and waits for the broker's
// acknowledgement, within kGoodbyeLimit with the goodbye: after a clean stop
// the broker holds what the logs hold.
inline constexpr const char* kPositionFile = "network-position.txt";
inline constexpr int kEchoesPerSecond = 20;
// Echoes sent and not yet acknowledged, at most.
inline constexpr std::size_t kMostEchoesInFlight = 20;

struct StationDescription {
  std::string observer;
  double latitude = 0.0;
  double longitude = 0.0;
  std::string frequency;
  std::string version;
};

std::string EchoTopic(const std::string& user);
std::string HourTopic(const std::string& user);
std::string StatusTopic(const std::string& user);
// {"station","state":"online","observer","latitude","longitude","frequency","version"}
std::string OnlineStatusJson(const std::string& user, const StationDescription& d);
std::string OfflineStatusJson(const std::string& user);
// {"station","hour_utc":"2026-12-16T12:00:00Z","echoes","seconds_recorded"}
std::string HourJson(const std::string& user, std::int64_t hourStartUtc, std::int64_t echoes,
                     double seconds);

class EchoPublisher {
 public:
  // Lines for the log (the broker lost and back, a position file that cannot
  // be written), from the publisher's threads.
  using Report = std::function<void(const std::string& line)>;
  // Other stations heard this station's echo that started at `startUtc`
  // (a coincidence that holds it; session thread).
  using Confirmed =
      std::function<void(std::int64_t startUtc, const std::vector<std::string>& others)>;

  // Throws Error when the password file cannot be read (the rules of
  // [upload]); the message never holds the password.
  EchoPublisher(std::filesystem::path folder, const NetworkSettings& settings,
                StationDescription description, ClockQualitySource clock, Report report,
                Confirmed confirmed = {});
  ~EchoPublisher();
  EchoPublisher(const EchoPublisher&) = delete;
  EchoPublisher& operator=(const EchoPublisher&) = delete;

  void Start();
  // The rows the logs hold that the broker has not yet acknowledged are
  // sent (at the usual pace) and their acknowledgements awaited, then the
  // offline status, goodbye, threads ended: within kGoodbyeLimit and a short
  // slice for the goodbye. Without a connection it ends at once.
  void Stop();

  // Where the acknowledged echoes end.
  LogPosition Acknowledged() const;

 private:
  struct InFlight {
    int messageId;  // -1: a line that sends nothing
    LogPosition after;
    bool acknowledged;
  };

  void Run();
  void OnConnected();
  void OnDisconnected();
  void OnAcknowledged(int messageId);
  void OnMessage(const std::string& topic, std::string_view payload);
  // Each returns true when it sent all there was to send.
  bool SendEchoes(std::unique_lock<std::mutex>& lock);
  bool SendHours();
  // Tells `problem` (a log that cannot be read) unless `told` already holds it.
  void ReportLogProblem(std::string& told, const std::string& problem);
  void Advance();
  void SavePosition(const LogPosition& p);

  std::filesystem::path folder_;
  std::string user_;
  StationDescription description_;
  ClockQualitySource clock_;
  Report report_;
  Confirmed confirmed_;
  EchoLogFollower follower_;
  std::unique_ptr<MqttSession> session_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  // Stop has begun: the last rows go out until finishBy_.
  bool finishing_ = false;
  std::chrono::steady_clock::time_point finishBy_{};
  bool freshConnection_ = false;
  bool connected_ = false;
  LogPosition acknowledged_;  // saved in the position file
  LogPosition read_;          // the end of what was sent
  std::deque<InFlight> inFlight_;
  std::chrono::steady_clock::time_point nextSend_{};
  bool positionFailing_ = false;
  // The hourly log followed from where it stood at the start.
  std::string hourFile_;
  std::uint64_t hourOffset_ = 0;
  std::string newestHourFile_;
  std::chrono::steady_clock::time_point hourListedAt_{};
  std::set<int> hoursInFlight_;  // hour messages not yet acknowledged
  // The last echo and hourly log that could not be read, told once.
  std::string echoLogProblem_;
  std::string hourLogProblem_;
};

}  // namespace orvake
