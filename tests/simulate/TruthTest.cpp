// The truth table: its levels are the detector's own (checked by replaying
// the simulated sound through the block road), and the matching of
// detections with the truth.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "replay/Replay.h"
#include "simulate/DetectorScore.h"
#include "simulate/Simulation.h"
#include "simulate/Sky.h"
#include "simulate/Truth.h"

namespace {

namespace fs = std::filesystem;
using namespace orvake::simulate;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvake-truth-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// A steady tone exactly on a bin reads the level it was made for.
TEST(TruthTest, SteadyToneReadsItsLevel) {
  for (const double db : {10.0, 13.0, 20.0, 35.0}) {
    SkyEvent e;
    e.kind = SkyClass::kCarrier;
    e.startSample = 3 * kSkyRateHz + 100;
    e.lengthSamples = 10 * kSkyRateHz;
    e.toneHz = 900.0;
    e.amplitude = ToneAmplitude(db);
    const TruthLevel level = MeasureEvent(e);
    EXPECT_NEAR(level.peakDb, db, 1e-6) << db;
    EXPECT_EQ(level.peakHz, 900);
  }
  // Out of the echo band it is seen in the chart, hardly in the band.
  SkyEvent e;
  e.kind = SkyClass::kCarrier;
  e.lengthSamples = 10 * kSkyRateHz;
  e.toneHz = 1100.0;
  e.amplitude = ToneAmplitude(30.0);
  const TruthLevel level = MeasureEvent(e);
  EXPECT_EQ(level.peakHz, 1100);
  EXPECT_LT(level.peakDb, 0.0);
}

// The live demonstration opens with a bright meteor a few seconds in, whatever
// the seed: a newcomer sees an echo at once.
TEST(TruthTest, TheDemonstrationOpensWithAnEcho) {
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    SkyOptions options;
    options.seed = seed;
    options.openingMeteor = true;
    Sky sky(options);
    const auto first = sky.EventsStartingIn(0, 10 * kSkyRateHz);
    const bool bright = std::any_of(first.begin(), first.end(), [](const SkyEvent& e) {
      return (e.kind == SkyClass::kUnderdense || e.kind == SkyClass::kOverdense) &&
             e.startSample >= 4 * kSkyRateHz && MeasureEvent(e).peakDb >= 16.0;
    });
    EXPECT_TRUE(bright) << seed;
  }
}

struct Echo {
  double startS;
  double peakDb;
};

std::vector<Echo> ReadEchoes(const fs::path& log) {
  std::vector<Echo> echoes;
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) {
      cells.push_back(cell);
    }
    int h = 0, m = 0, s = 0;
    std::sscanf(cells.at(4).c_str(), "%*d-%*d-%*d %d:%d:%d", &h, &m, &s);
    echoes.push_back({h * 3600.0 + m * 60.0 + s, std::stod(cells.at(2))});
  }
  return echoes;
}

// An hour without receiver noise, replayed: every meteor that sounds alone
// is logged with the truth's peak_db, and none below 10 dB is logged.
TEST(TruthTest, PeakLevelsAreTheDetectorsOwn) {
  TempDir dir;
  std::ofstream(dir.path / "Create.txt") << "15\r\n1000\r\n800\r\n";
  std::ofstream(dir.path / "Header.txt") << "SIM\r\n";
  SimulationOptions o;
  o.hours = 1.0;
  o.start = "2026-12-14 00:00:00";
  o.seed = 6;
  o.noiseDb.reset();
  o.wavPath = (dir.path / "sky.wav").string();
  o.truthPath = (dir.path / "truth.csv").string();
  const auto truth = RunSimulation(o);

  orvake::replay::ReplayOptions r;
  r.recording = o.wavPath;
  r.stationDir = dir.path;
  r.start = orvake::ClockFields{2026, 12, 14, 0, 0, 0};
  r.echoLog = dir.path / "echoes.csv";
  orvake::replay::ReplayEvents quiet;
  orvake::replay::RunReplay(r, quiet);
  const auto echoes = ReadEchoes(r.echoLog);

  int compared = 0;
  int quietOnes = 0;
  for (const TruthRow& row : truth) {
    const SkyEvent& e = row.event;
    if (e.kind != SkyClass::kUnderdense && e.kind != SkyClass::kOverdense) {
      continue;
    }
    const bool alone = std::none_of(truth.begin(), truth.end(), [&](const TruthRow& o) {
      return &o != &row && o.event.startSample < e.EndSample() + 3 * kSkyRateHz &&
             o.event.EndSample() + 3 * kSkyRateHz > e.startSample;
    });
    if (!alone) {
      continue;
    }
    const double startS = static_cast<double>(e.startSample) / kSkyRateHz;
    const auto echo = std::find_if(echoes.begin(), echoes.end(), [&](const Echo& x) {
      return std::abs(x.startS - startS) <= kMatchSeconds;
    });
    if (row.peakDb >= 10.5) {
      ASSERT_NE(echo, echoes.end()) << row.startUtc << " " << row.peakDb;
      // The recording's 8-bit rounding is all that differs.
      EXPECT_NEAR(echo->peakDb, row.peakDb, 0.25) << row.startUtc;
      ++compared;
    } else if (row.peakDb < 9.5) {
      EXPECT_EQ(echo, echoes.end()) << row.startUtc << " " << row.peakDb;
      ++quietOnes;
    }
  }
  EXPECT_GE(compared, 5);
  EXPECT_GE(quietOnes, 5);
}

// Seconds since midnight of "YYYY-MM-DD HH:MM:SS[.mmm]" (the sky starts at
// midnight and lasts less than a day).
double SecondsOfDay(const std::string& text) {
  int h = 0, m = 0;
  double s = 0.0;
  std::sscanf(text.c_str(), "%*d-%*d-%*d %d:%d:%lf", &h, &m, &s);
  return h * 3600.0 + m * 60.0 + s;
}

// An hour of the sky with its receiver noise, replayed, and its truth file
// read back: an echo is logged at the start of the second in which its
// meteor begins, so against the truth it is late by less than a second on
// no echo, and on average early by about half a second (the log keeps whole
// seconds), never late by half a second as an echo stamped at the end of
// its second would be.
TEST(TruthTest, EchoesStartInTheSecondTheirMeteorBegins) {
  TempDir dir;
  std::ofstream(dir.path / "Create.txt") << "15\r\n1000\r\n800\r\n";
  std::ofstream(dir.path / "Header.txt") << "SIM\r\n";
  SimulationOptions o;
  o.hours = 1.0;
  o.start = "2026-12-14 00:00:00";
  o.seed = 11;
  o.showerPerHour = 60.0;
  o.wavPath = (dir.path / "sky.wav").string();
  o.truthPath = (dir.path / "truth.csv").string();
  RunSimulation(o);

  orvake::replay::ReplayOptions r;
  r.recording = o.wavPath;
  r.stationDir = dir.path;
  r.start = orvake::ClockFields{2026, 12, 14, 0, 0, 0};
  r.echoLog = dir.path / "echoes.csv";
  orvake::replay::ReplayEvents quiet;
  orvake::replay::RunReplay(r, quiet);
  const auto echoes = ReadEchoes(r.echoLog);

  // The truth file: start_utc,end_utc,class,peak_hz,peak_db,kind. The bright
  // meteors that sound alone (nothing else within 3 s) are compared.
  struct Event {
    double start, end;
    bool brightMeteor;
  };
  std::vector<Event> events;
  std::ifstream truth(o.truthPath);
  std::string line;
  std::getline(truth, line);
  while (std::getline(truth, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) {
      cells.push_back(cell);
    }
    ASSERT_GE(cells.size(), 5u) << line;  // then the impulse's or head echo's kind, if any
    events.push_back(
        {SecondsOfDay(cells[0]), SecondsOfDay(cells[1]),
         (cells[2] == "underdense" || cells[2] == "overdense") && std::stod(cells[4]) >= 10.5});
  }

  double sum = 0.0;
  int matched = 0;
  for (const Event& e : events) {
    const bool alone = std::none_of(events.begin(), events.end(), [&](const Event& other) {
      return &other != &e && other.start < e.end + 3.0 && other.end + 3.0 > e.start;
    });
    if (!e.brightMeteor || !alone) {
      continue;
    }
    const auto echo = std::find_if(echoes.begin(), echoes.end(), [&](const Echo& x) {
      return std::abs(x.startS - e.start) <= kMatchSeconds;
    });
    if (echo == echoes.end()) {
      continue;  // the detector's recall is not what is measured here
    }
    const double lateness = echo->startS - e.start;
    EXPECT_GT(lateness, -1.0) << "logged before the second its meteor began in, at " << e.start
                              << " s";
    sum += lateness;
    ++matched;
  }
  ASSERT_GE(matched, 15);
  const double mean = sum / matched;
  EXPECT_LT(mean, 0.2) << "echoes logged late on average, over " << matched;
  EXPECT_GT(mean, -0.8);
}

TruthRow Row(SkyClass kind, double startS, double lengthS, double peakDb) {
  TruthRow row;
  row.event.kind = kind;
  row.event.startSample = std::llround(startS * kSkyRateHz);
  row.event.lengthSamples = std::llround(lengthS * kSkyRateHz);
  row.peakDb = peakDb;
  return row;
}

// The onset is the first sample of the event's own tone, to the nearest
// millisecond: its start, or after a head echo's sweep the trail's start.
TEST(TruthTest, OnsetsAreTheTonesFirstSampleToTheMillisecond) {
  SkyOptions options;
  options.seed = 11;
  options.lengthSamples = 6 * kHourSamples;
  Sky sky(options);
  const std::vector<TruthRow> rows = TruthTable(sky, 1797206400);  // 2026-12-14 00:00:00 UTC
  const auto millis = [](const std::string& utc) {                 // of the day
    return ((std::stoll(utc.substr(11, 2)) * 60 + std::stoll(utc.substr(14, 2))) * 60 +
            std::stoll(utc.substr(17, 2))) *
               1000 +
           std::stoll(utc.substr(20, 3));
  };
  int heads = 0;
  for (const TruthRow& row : rows) {
    const std::int64_t first = row.event.startSample + std::llround(row.event.headS * kSkyRateHz);
    // Rounded, not cut: sample 4 of a second (0.488 ms) is its 0th ms.
    const std::int64_t expected = (first * 1000 + kSkyRateHz / 2) / kSkyRateHz;
    ASSERT_EQ(millis(row.onsetUtc), expected) << row.startUtc;
    if (row.event.headS > 0.0) {
      ++heads;
      EXPECT_GT(millis(row.onsetUtc), millis(row.startUtc) + 40) << row.startUtc;
    } else {
      EXPECT_LE(std::abs(millis(row.onsetUtc) - millis(row.startUtc)), 1) << row.startUtc;
    }
  }
  EXPECT_GT(heads, 0);
  const std::string csv = TruthCsv(rows);
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "start_utc,end_utc,class,peak_hz,peak_db,kind,onset_utc");
  const std::string firstRow = csv.substr(csv.find('\n') + 1);
  EXPECT_EQ(firstRow.substr(0, firstRow.find('\n')).substr(firstRow.find('\n') - 23),
            rows.front().onsetUtc);
}

TEST(DetectorScoreTest, MatchesStartsWithinTwoSecondsAndNamesTheCause) {
  const std::vector<TruthRow> truth = {
      Row(SkyClass::kUnderdense, 10.3, 0.5, 15.0),   // found (at 10)
      Row(SkyClass::kUnderdense, 40.0, 0.5, 12.0),   // missed: nearest detection 2.5 s late
      Row(SkyClass::kOverdense, 100.6, 20.0, 30.0),  // found at 101, split at 110
      Row(SkyClass::kUnderdense, 200.0, 0.3, 8.0),   // weak, missed; counts in neither recall
      Row(SkyClass::kAircraft, 300.0, 120.0, 25.0),  // detected at 350
      Row(SkyClass::kCarrier, 280.0, 600.0, 12.0),   // weaker than the aircraft at 350
      Row(SkyClass::kImpulse, 500.2, 0.1, 14.0),     // detected at 500
      Row(SkyClass::kCarrier, 1000.0, 300.0, 11.0),  // detected at 999 (within 2 s of its start)
  };
  const std::vector<double> detected = {10, 42.5, 101, 110, 350, 500, 999, 2000};
  const DetectorScore s = ScoreDetections(truth, detected);
  EXPECT_EQ(s.meteors10, 3);
  EXPECT_EQ(s.found10, 2);
  EXPECT_EQ(s.meteors13, 2);
  EXPECT_EQ(s.found13, 2);
  EXPECT_EQ(s.doubleCounts, 1);
  EXPECT_EQ(s.falseAircraft, 1);
  EXPECT_EQ(s.falseImpulse, 1);
  EXPECT_EQ(s.falseCarrier, 1);
  EXPECT_EQ(s.falseNoise, 2);  // 42.5 and 2000
}

}  // namespace
