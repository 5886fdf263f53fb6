#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "echo/EchoSink.h"
#include "files/StationFolder.h"

namespace orvake {

// The station's hourly RMOB upload. After each UTC hour's row is written,
// when Observer.ini has an [upload] group, it makes the month's files in the
// station folder from the hourly logs (as orvake-report rmob does) and
// uploads the pair on a worker thread, so the block road never waits for the
// server. After the first hour of a month the previous month is made and sent
// once more, so that its last hour reaches the bulletin too. An hour whose
// upload is still running when the next ends is skipped.
//
// A failure is reported as one line, and retried at the next hour; the first
// success after a failure is reported too. Lives on the station's thread,
// which also receives the reports. A sink of the station's events: each
// block is a tick at the instant it was handed over.
class RmobHourly final : public QObject, public EchoSink {
 public:
  using Report = std::function<void(const std::string& line)>;
  RmobHourly(const StationFolder& dir, Report report);
  // Stops an upload under way and waits for its thread (about a second).
  ~RmobHourly() override;
  RmobHourly(const RmobHourly&) = delete;
  RmobHourly& operator=(const RmobHourly&) = delete;

  // The logs have written every hour that ended by `now`.
  void Tick(std::chrono::system_clock::time_point now);
  void OnBlock(const BlockEvent& block) override { Tick(block.End()); }

 private:
  struct Result {
    bool ok = true;
    std::string line;  // what failed, or what was sent
  };
  void Finished(const Result& result);

  std::filesystem::path dir_;
  Report report_;
  std::optional<std::int64_t> hour_;  // the UTC hour of the last Tick, since the epoch
  std::thread worker_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_{false};
  bool failing_ = false;
};

}  // namespace orvake
