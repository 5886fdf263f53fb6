#pragma once

#include <QImage>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace orvake::web {

// The echo seen last (possibly still running).
struct LastEcho {
  std::chrono::system_clock::time_point start;  // wall-clock instant of its first second
  int durationS = 0;                            // seconds above the threshold so far
  double peakDb = 0.0;                          // highest band level, decibels
  int peakHz = 0;                               // frequency of the peak, 0 if unknown
};

// What the page shows about the station, as the program last published it.
struct StationStatus {
  std::string version;
  std::string chart;  // name of the chart being drawn, as it will be saved
  std::int32_t meteorCount = 0;
  int level = 0;  // signal level last shown, 0..100 and beyond
  bool recording = false;
  std::string input;  // the sound input in use, e.g. "pulse" or "alsa:hw:1,0"
  std::optional<std::chrono::system_clock::time_point> inputLostSince;
  std::optional<LastEcho> lastEcho;
  std::chrono::seconds uptime{0};
};

// The one place where the program's thread hands station state to the web
// server's thread. Every call is thread-safe and short: a lock around copies.
class StatusBoard {
 public:
  // A chart copy older than this is replaced on the next PublishChart.
  static constexpr std::chrono::milliseconds kChartInterval{1000};

  void Publish(StationStatus status);
  StationStatus Status() const;

  // The station prefix (Header.txt line 1), which names the saved charts.
  void SetChartPrefix(std::string prefix);
  std::string ChartPrefix() const;

  // Whether PublishChart would take a new copy now; lets the caller skip the
  // copy work when it would be thrown away.
  bool ChartDue() const;
  // Stores a deep copy of `chart` (RGB32) when ChartDue(), else does nothing.
  // `force` stores it regardless (a new chart name, start-up).
  void PublishChart(const QImage& chart, bool force = false);
  // The last chart stored and its serial number (0: none yet; grows by one
  // with every stored copy).
  std::pair<QImage, std::uint64_t> Chart() const;

 private:
  mutable std::mutex mutex_;
  StationStatus status_;
  std::string prefix_;
  QImage chart_;
  std::uint64_t chartSerial_ = 0;
  std::chrono::steady_clock::time_point chartTaken_{};
};

}  // namespace orvake::web
