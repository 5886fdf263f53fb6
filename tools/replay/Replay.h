#pragma once

#include "audio/RawFormat.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "care/NoiseFloor.h"
#include "clock/Clock.h"

namespace orvake::replay {

// One replay: a recording through the live block road on a simulated clock.
struct ReplayOptions {
  std::filesystem::path recording;  // "-": standard input
  // How messages name the recording; the path as given when empty.
  std::string recordingName;
  // The station folder: Create.txt and Header.txt are read from it and the
  // charts are written into it. Empty: the current folder.
  std::filesystem::path stationDir;
  // Local wall-clock time of the first sample. Unset: the file's
  // modification time less the recording's length.
  std::optional<ClockFields> start;
  // A headerless recording's layout (--input-format, --iq-shift); unset:
  // the file's own header says.
  std::optional<RawFormat> raw;
  std::filesystem::path echoLog;  // empty: no echo log
  std::filesystem::path hourly;   // empty: no hourly table
  std::filesystem::path clips;    // each echo's clip and picture; empty: none
  bool partial = true;            // save the chart in progress at the end
  // Threads running the Fourier analysis; 0: one per core this process may
  // run on. The charts and counts do not depend on it.
  int threads = 0;
  // The exact transform for every block. Otherwise a fast transform is used
  // wherever its error bound shows that the output cannot differ; the output
  // is the same either way.
  bool exact = false;
  // Scales the fast transform's error bound; 1 in use. Tests set it below 1
  // to show that the bound is what keeps the output exact.
  double boundScale = 1.0;
  // Set from outside (a signal handler) to stop the replay between two
  // blocks: RunReplay then throws Interrupted and writes nothing more.
  const std::atomic<bool>* cancel = nullptr;
};

struct ReplaySettings {
  int gain = 0;
  int f1 = 0;
  int f2 = 0;
  std::string prefix;
};

struct ChartWritten {
  std::string name;  // as written, relative to the station folder
  std::int32_t echoes = 0;
  friend bool operator==(const ChartWritten&, const ChartWritten&) = default;
};

struct ReplayProgress {
  std::int64_t blocksDone = 0;
  std::int64_t blocksExpected = 0;  // from the recording's header
  double elapsedSeconds = 0.0;      // wall time since the replay began
};

// What a replay tells while it runs, all on the thread that called RunReplay.
class ReplayEvents {
 public:
  virtual ~ReplayEvents() = default;
  virtual void OnWarning(const std::string& /*message*/) {}
  // A line of what the replay does that is no warning (an I/Q recording's
  // shift as it follows the echoes).
  virtual void OnNote(const std::string& /*message*/) {}
  // The settings as the boxes hold them after Create.txt was loaded.
  virtual void OnSettings(const ReplaySettings& /*settings*/) {}
  virtual void OnChart(const ChartWritten& /*chart*/) {}
  // A chart could not be saved; the road tries again as the live program
  // does. Repeats of the same failure on the following blocks are not told.
  virtual void OnSaveError(const std::string& /*message*/) {}
  // A chart that had failed is written after all.
  virtual void OnSaveRecovered(const std::string& /*message*/) {}
  virtual void OnProgress(const ReplayProgress& /*progress*/) {}
};

struct ReplayResult {
  ReplaySettings settings;
  std::vector<ChartWritten> charts;
  std::int64_t echoes = 0;       // every echo once, also across chart restarts
  std::int64_t blocks = 0;       // blocks of 4096 samples handled
  int saveFailures = 0;          // charts whose save failed (each once), logs not written
  std::int64_t exactBlocks = 0;  // blocks analysed with the exact transform
  // Empty, or how much sound the header announced and how much was read.
  std::string shortfall;
  // The band level of every second, decibels, and their median: the
  // recording's noise floor (nothing for a recording shorter than a second).
  std::vector<double> secondLevels;
  std::optional<double> noiseFloorDb;
  // A carrier or an aircraft that held the echo band for kHeldBandSeconds
  // or more of the recording (the last one), for the warning.
  std::optional<BandHolder> bandHolder;
  static constexpr std::int64_t kHeldBandSeconds = 300;
  std::int64_t SoundSeconds() const { return blocks / 2; }
};

// Runs the replay. Throws UsageError for an empty recording name and a start
// time from which the recording would run past the clock's range. Needs a QGuiApplication (the
// chart draws text). Every file is named by its own path (the charts by the station folder), the
// process's current folder is never changed, so one process may run replay after replay, each
// into its own station folder. Throws ReplayError (no output file is then left half-written);
// failed chart saves do not throw but are counted in the result.
ReplayResult RunReplay(const ReplayOptions& options, ReplayEvents& events);

// The lines of standard output.
std::string SettingsLine(const ReplaySettings& settings);
std::string ChartLine(const ChartWritten& chart);
std::string TotalLine(const ReplayResult& result);
// "noise floor: N.N dB", after the total.
std::string NoiseFloorLine(const ReplayResult& result);
// The warning when the noise floor lies within 3 dB of the echo threshold
// (or above it), for standard error; empty otherwise.
std::string NoiseWarningLine(const ReplayResult& result);
// "exact transform: N of M blocks", for standard error.
std::string ExactLine(const ReplayResult& result);

}  // namespace orvake::replay
