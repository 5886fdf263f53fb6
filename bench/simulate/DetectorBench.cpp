// The echo detector measured on simulated nights at three noise levels: each
// night is written by the simulator with its truth table, replayed through
// the live block road, and every echo of the log matched with the truth
// (starts within 2 s). Reports the recall of meteors at least 10 dB and 13 dB
// strong, false counts per hour by cause and echoes counted twice, as
// counters and, at the end, as a table. ORVAKE_BENCH_SKY_HOURS sets the
// length of each night (default 12 h, 18 h to 06 h local).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GuiBench.h"
#include "replay/Replay.h"
#include "simulate/DetectorScore.h"
#include "simulate/Simulation.h"

namespace {

namespace fs = std::filesystem;
using namespace orvake::simulate;

struct Row {
  double noiseDb = 0.0;
  double hours = 0.0;
  DetectorScore score;
};
std::vector<Row> gRows;

double NightHours() {
  const char* given = ::getenv("ORVAKE_BENCH_SKY_HOURS");
  return given != nullptr && *given != '\0' ? std::atof(given) : 12.0;
}

// The echo log's start_utc column as seconds from `startEpoch`.
std::vector<double> DetectedStarts(const fs::path& log, std::time_t startEpoch) {
  std::vector<double> starts;
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const std::size_t comma = line.rfind(',');
    std::tm utc{};
    if (comma == std::string::npos ||
        std::sscanf(line.c_str() + comma + 1, "%d-%d-%d %d:%d:%d", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6) {
      continue;
    }
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    starts.push_back(static_cast<double>(timegm(&utc) - startEpoch));
  }
  return starts;
}

void BM_DetectorOnSky(benchmark::State& state) {
  const double noiseDb = static_cast<double>(state.range(0));
  const fs::path dir =
      fs::temp_directory_path() / ("orvake-detector-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "Create.txt") << "15\r\n1000\r\n800\r\n";
  std::ofstream(dir / "Header.txt") << "SIM\r\nSimulated sky\r\n";

  SimulationOptions o;
  o.hours = NightHours();
  o.start = "2026-12-13 18:00:00";
  o.seed = 29;
  o.noiseDb = noiseDb;
  o.wavPath = (dir / "sky.wav").string();
  o.truthPath = (dir / "truth.csv").string();
  const std::vector<TruthRow> truth = RunSimulation(o);
  const SkyPlan plan = PlanSky(o);

  DetectorScore score;
  for (auto _ : state) {
    fs::remove(dir / "echoes.csv");
    orvake::replay::ReplayOptions r;
    r.recording = o.wavPath;
    r.stationDir = dir;
    r.start = orvake::ClockFields{2026, 12, 13, 18, 0, 0};
    r.echoLog = dir / "echoes.csv";
    r.threads = 2;
    orvake::replay::ReplayEvents quiet;
    benchmark::DoNotOptimize(orvake::replay::RunReplay(r, quiet));
    score = ScoreDetections(truth, DetectedStarts(dir / "echoes.csv", plan.startEpoch));
  }
  fs::remove_all(dir);

  const double hours = o.hours;
  state.counters["recall_10dB"] = score.Recall10();
  state.counters["recall_13dB"] = score.Recall13();
  state.counters["false_aircraft_h"] = score.falseAircraft / hours;
  state.counters["false_impulse_h"] = score.falseImpulse / hours;
  state.counters["false_carrier_h"] = score.falseCarrier / hours;
  state.counters["false_noise_h"] = score.falseNoise / hours;
  state.counters["double_counts"] = score.doubleCounts;
  gRows.push_back({noiseDb, hours, score});
}

// Receiver noise of -6 dB (quiet), -3 dB (the demonstration's) and 0 dB
// (noisy) per 2 Hz bin.
BENCHMARK(BM_DetectorOnSky)
    ->Arg(-6)
    ->Arg(-3)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void PrintTable() {
  std::printf(
      "\n| noise | meteors >= 10 dB | recall >= 10 dB | recall >= 13 dB | false/h aircraft "
      "| false/h impulse | false/h carrier | false/h noise alone | double counts |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& row : gRows) {
    const DetectorScore& s = row.score;
    std::printf(
        "| %+.0f dB | %d | %.1f %% (%d) | %.1f %% (%d of %d) | %.2f | %.2f | %.2f | %.2f | %d |\n",
        row.noiseDb, s.meteors10, 100.0 * s.Recall10(), s.found10, 100.0 * s.Recall13(), s.found13,
        s.meteors13, s.falseAircraft / row.hours, s.falseImpulse / row.hours,
        s.falseCarrier / row.hours, s.falseNoise / row.hours, s.doubleCounts);
  }
  std::printf("(%.0f h of simulated sky per noise level, seed 29)\n",
              gRows.empty() ? 0.0 : gRows.front().hours);
}

}  // namespace

int main(int argc, char** argv) {
  const int status = orvake::bench::RunGuiBenchmarks(argc, argv);
  if (status == 0) {
    PrintTable();
  }
  return status;
}
