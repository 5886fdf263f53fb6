#pragma once

#include <QImage>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/StationSettings.h"

namespace orvake::web {

// The echo seen last (possibly still running).
struct LastEcho {
  std::chrono::system_clock::time_point start;  // wall-clock instant of its first second
  int durationS = 0;                            // seconds above the threshold so far
  double peakDb = 0.0;                          // highest band level, decibels
  int peakHz = 0;                               // frequency of the peak, 0 if unknown
  // Its class ("underdense", ..., EchoClassName's) and confidence 0 to 1,
  // once the classifier has decided it: empty while it runs and for a few
  // seconds after it ended.
  std::string kind = {};
  double confidence = 0.0;
};

// What the page shows about the station, as the program last published it.
struct StationStatus {
  std::string version;
  std::string chart;  // name of the chart being drawn, as it will be saved
  std::int32_t meteorCount = 0;
  int level = 0;  // the last block's signal level, 0..1600 (the bar shows 0..100)
  bool recording = false;
  std::string input;  // the sound input in use, e.g. "pulse" or "alsa:hw:1,0"
  std::optional<std::chrono::system_clock::time_point> inputLostSince;
  // The input delivers sound faster than real time (only as much as time
  // goes by is counted), or has given one sample value only for a minute.
  bool inputFast = false;
  bool inputFlat = false;
  std::optional<LastEcho> lastEcho;
  std::chrono::seconds uptime{0};  // filled in when read, so it counts while nothing is published
  // Filled in when read: seconds since the station last published (it does
  // after every block), and whether that is so long ago, while it said it
  // was recording and its input was not lost, that the station has stopped
  // working: it is then not recording, whatever it last said.
  std::chrono::seconds lastBlockAge{0};
  bool stale = false;
  // Running totals since the program started, for the metrics.
  std::int64_t echoesTotal = 0;
  // Echoes classed as meteors (underdense or overdense).
  std::int64_t meteorsTotal = 0;
  std::int64_t halfSecondsTotal = 0;
  std::int64_t inputLosses = 0;
  std::int64_t chartSavesFailed = 0;
  std::int64_t chartsPending = 0;
  // Rows of the echo and hourly logs waiting for the folder to take them.
  std::int64_t logRowsPending = 0;
  // This station's echoes that another station of the network heard too.
  std::int64_t echoesConfirmed = 0;
  // The current UTC hour, filled in by the server when it answers: seconds
  // of sound recorded in it, and seconds of it gone by.
  std::int64_t hourRecordedS = 0;
  std::int64_t hourElapsedS = 0;
  // Looking after the station: room on the station folder's disk (nothing
  // when unknown) and whether it is low, the saved charts there, the clock's
  // discipline (nothing when the kernel could not be asked) and the noise
  // floor against the echo threshold (nothing before the first second).
  std::optional<std::uint64_t> diskFreeBytes;
  bool diskLow = false;
  std::int64_t charts = 0;
  std::uint64_t chartsBytes = 0;
  std::int64_t clips = 0;  // the echoes' clips (--clips) and their bytes
  std::uint64_t clipsBytes = 0;
  std::optional<bool> clockSynchronised;
  double clockMaxErrorMs = 0.0;
  std::optional<double> noiseFloorDb;
  double echoThresholdDb = kEchoThresholdDb;
  // Where the echoes sit in the audio (nothing until learnt), whether that
  // is within 20 Hz of a band edge or outside, and the I/Q input's shift
  // (nothing for an audio input).
  std::optional<double> echoesAtHz;
  bool echoesNearEdge = false;
  std::optional<double> iqShiftHz;
};

// Echoes and recorded half seconds of one UTC hour.
struct HourTotals {
  std::int64_t echoes = 0;
  std::int64_t halfSeconds = 0;
};

// One echo as the page lists it.
struct EchoEntry {
  std::chrono::system_clock::time_point startUtc;
  int durationS = 0;
  double peakDb = 0.0;
  int peakHz = 0;
  // The other stations of the network that heard it too, sorted.
  std::vector<std::string> heardBy = {};
  // Its class and confidence (LastEcho's), empty until decided.
  std::string kind = {};
  double confidence = 0.0;
};

// The saved charts as the station knows them, kept in memory: filled once
// at start-up from the folder, then one name per chart the saver writes.
// Names sort in time order (yymmddhhmm after a fixed stem).
struct ChartDay {
  std::string day;                  // "2026-12-16", from the names' yymmdd
  std::vector<std::string> names;   // newest first
  std::vector<std::string> before;  // earlier days that hold charts, newest first
  std::size_t total = 0;            // charts in all
};

// The one place where the program's thread hands station state to the web
// server's thread. Every call is thread-safe and short: a lock around copies.
class StatusBoard {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  // A chart copy older than this is replaced on the next PublishChart.
  static constexpr std::chrono::milliseconds kChartInterval{1000};
  // Hours kept in memory: this month and the one before, for the last 24
  // hours and the month's colorgramme.
  static constexpr std::chrono::hours kHoursKept{24 * 64};
  // Echoes kept for the page's list of recent echoes.
  static constexpr std::chrono::hours kEchoesKept{1};
  static constexpr std::size_t kMaxEchoesKept = 5000;

  // A station that published nothing for this long, with its input not
  // lost, is shown as not responding.
  static constexpr std::chrono::milliseconds kStaleAfter{10000};

  explicit StatusBoard(std::chrono::milliseconds staleAfter = kStaleAfter);

  void Publish(StationStatus status);
  // The last status published, its uptime counted to now.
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

  // The hour tallies. `hour` is the start of a UTC hour.
  void AddHours(const std::map<TimePoint, HourTotals>& hours);
  void AddHalfSecond(TimePoint hour);
  void CountEcho(TimePoint hour);
  // An echo that ended, for the list of recent echoes.
  void AddEcho(const EchoEntry& echo);
  // The network found that `stations` heard the echo that started at
  // `startUtc` too: its row is marked. The first mark of an echo counts in
  // echoesConfirmed; an echo no longer listed counts all the same.
  void Confirm(TimePoint startUtc, const std::vector<std::string>& stations);
  // The echo that started at `startUtc` was classed `kind` with
  // `confidence`: its row shows it.
  void Classify(TimePoint startUtc, const std::string& kind, double confidence);
  // The hours in [from, to), those without a tally left out.
  std::map<TimePoint, HourTotals> Hours(TimePoint from, TimePoint to) const;
  // Echoes that started in (now - window, now], newest first.
  std::vector<EchoEntry> RecentEchoes(TimePoint now, std::chrono::seconds window) const;
  // Changes whenever a tally or the list of echoes changes.
  std::uint64_t TallySerial() const;

  // The saved charts: `stem` is the chart names' fixed start; SetCharts
  // replaces the whole list, AddChart adds one.
  void SetCharts(std::string stem, const std::vector<std::string>& names);
  void AddChart(const std::string& name);
  // The newest `limit` charts, newest first, and how many there are.
  std::vector<std::string> NewestCharts(std::size_t limit, std::size_t* total) const;
  // The charts of `day` ("YYYY-MM-DD"; empty: the newest day) and up to
  // `daysBefore` earlier days that hold charts.
  ChartDay ChartsOfDay(const std::string& day, std::size_t daysBefore) const;

 private:
  void Prune(TimePoint newest);

  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::milliseconds staleAfter_;
  std::chrono::steady_clock::time_point published_;  // the start until the first Publish
  StationStatus status_;
  std::string prefix_;
  QImage chart_;
  std::uint64_t chartSerial_ = 0;
  std::chrono::steady_clock::time_point chartTaken_{};
  std::map<TimePoint, HourTotals> hours_;
  std::deque<EchoEntry> echoes_;  // oldest first
  std::uint64_t tallySerial_ = 0;
  std::set<TimePoint> confirmed_;  // echoes marked lately, so a repeat is not counted again
  std::uint64_t confirmedCount_ = 0;
  std::string stem_;
  std::set<std::string, std::greater<>> charts_;  // newest first
};

}  // namespace orvake::web
