#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "error/Error.h"
#include "cli/CommandLine.h"
#include "simulate/Sky.h"
#include "simulate/SkyEvent.h"

namespace orvake::simulate {

// A command line, or a start time, that cannot be used.
using UsageError = cli::UsageError;

struct SimulationOptions {
  double hours = 1.0;
  // The local time of the first sample, "YYYY-MM-DD HH:MM:SS" in the
  // process's time zone.
  std::string start = "2026-12-14 00:00:00";
  std::uint64_t seed = 1;
  std::optional<double> noiseDb = -3.0;  // unset: no receiver noise
  double showerPerHour = 0.0;
  // The shower's peak, local "YYYY-MM-DD HH:MM"; unset: at its peak all along.
  std::optional<std::string> showerPeak;
  double showerWidthHours = 24.0;  // the activity's full width at half maximum
  double carrierHz = kEchoToneHz;
  std::string wavPath;
  std::string truthPath;
};

inline constexpr double kMaxHours = 144.0;  // a WAV file holds at most 4 GiB

// One row of the truth table.
struct TruthRow {
  SkyEvent event;
  std::string startUtc;  // "YYYY-MM-DD HH:MM:SS.mmm"
  std::string endUtc;
  // Where the event's own tone begins (after a head echo's sweep, if any),
  // to the nearest millisecond: the onset a station should find.
  std::string onsetUtc;
  int peakHz = 0;
  double peakDb = 0.0;
};

// The sky the options describe: its start as seconds since the epoch, its
// local hour, its length.
struct SkyPlan {
  std::time_t startEpoch = 0;
  SkyOptions sky;
};
// Throws UsageError for a start or a shower peak that is no valid local time.
SkyPlan PlanSky(const SimulationOptions& options);

// The truth table of every event in the sky, in order of start.
std::vector<TruthRow> TruthTable(Sky& sky, std::time_t startEpoch);
// "start_utc,end_utc,class,peak_hz,peak_db,kind,onset_utc" and one line per
// row (kind: KindName; onset_utc: TruthRow::onsetUtc; each after the older
// columns so their readers keep working).
std::string TruthCsv(const std::vector<TruthRow>& rows);

// Writes the recording (WAV, unsigned 8-bit mono, 8192 samples/s) and the
// truth table. Each file appears whole or not at all. Throws Error naming
// the file and the reason.
std::vector<TruthRow> RunSimulation(const SimulationOptions& options);

}  // namespace orvake::simulate
