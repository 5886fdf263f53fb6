// Each echo's evidence measured on a simulated night: the night is written
// by the simulator with its truth, replayed through the live block road into
// an echo log, and the recording then fed block by block through the
// pre-trigger buffer with each logged echo told as the road tells it (began
// when its first second ends, ended when the second after it ends). Every
// clip is written with its picture and its onset estimated; the onsets are
// matched with the truth's meteors of 13 dB or more: each meteor with the
// echo logged from within 1.5 s of its onset (a meteor heard within another
// echo has none of its own and is only counted); an echo without an onset
// counts as an error of a second. Reports
// the median and 95th percentile of the onset error, the clips and their
// pictures' sizes, and the time the clips take beside the replay's.
// ORVAKE_BENCH_SKY_HOURS sets the night's length (default 6 h).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GuiBench.h"
#include "clips/ClipWriter.h"
#include "clips/OnsetEstimator.h"
#include "clips/SampleBuffer.h"
#include "replay/Replay.h"
#include "simulate/Simulation.h"

namespace {

namespace fs = std::filesystem;
using namespace orvake;
using namespace orvake::simulate;
using clips::Instant;

constexpr int kBlock = 4096;
constexpr double kMinDb = 13.0;

double NightHours() {
  const char* given = ::getenv("ORVAKE_BENCH_SKY_HOURS");
  return given != nullptr && *given != '\0' ? std::atof(given) : 6.0;
}

struct LoggedEcho {
  Instant start;
  double seconds = 0.0;
};

// The echo log's start_utc and duration_s columns.
std::vector<LoggedEcho> ReadEchoes(const fs::path& log) {
  std::vector<LoggedEcho> echoes;
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const std::size_t first = line.find(',');
    const std::size_t comma = line.rfind(',');
    std::tm utc{};
    if (first == std::string::npos ||
        std::sscanf(line.c_str() + comma + 1, "%d-%d-%d %d:%d:%d", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6) {
      continue;
    }
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    echoes.push_back(
        {Instant(std::chrono::seconds(timegm(&utc))), std::atof(line.c_str() + first + 1)});
  }
  return echoes;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) {
    return NAN;
  }
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Figures {
  std::vector<double> errorsMs;  // |estimate - truth| of matched meteors >= 13 dB
  int meteors = 0;               // meteors >= 13 dB in the truth
  int notLogged = 0;             // of them, without an echo of their own
  int echoes = 0;
  int clipsWritten = 0;
  int withoutOnset = 0;
  std::vector<double> shortPictureBytes;  // echoes of at most 2 s
  std::vector<double> pictureBytes;
  std::vector<double> clipBytes;
  double replaySeconds = 0.0;
  double clipSeconds = 0.0;
};
Figures gFigures;

void BM_OnsetOnSky(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("orvake-onset-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "Create.txt") << "15\r\n1000\r\n800\r\n";
  std::ofstream(dir / "Header.txt") << "SIM\r\nSimulated sky\r\n";

  SimulationOptions o;
  o.hours = NightHours();
  o.start = "2026-12-13 18:00:00";  // UTC: the process runs in UTC
  o.seed = 29;
  o.noiseDb = -3.0;
  o.wavPath = (dir / "sky.wav").string();
  o.truthPath = (dir / "truth.csv").string();
  const std::vector<TruthRow> truth = RunSimulation(o);
  const SkyPlan plan = PlanSky(o);
  const Instant origin = Instant(std::chrono::seconds(plan.startEpoch));

  Figures f;
  for (auto _ : state) {
    fs::remove(dir / "echoes.csv");
    fs::remove_all(dir / "clips");
    const auto replayFrom = std::chrono::steady_clock::now();
    replay::ReplayOptions r;
    r.recording = o.wavPath;
    r.stationDir = dir;
    r.start = ClockFields{2026, 12, 13, 18, 0, 0};
    r.echoLog = dir / "echoes.csv";
    r.threads = 2;
    replay::ReplayEvents quiet;
    benchmark::DoNotOptimize(replay::RunReplay(r, quiet));
    f.replaySeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - replayFrom).count();

    const auto clipsFrom = std::chrono::steady_clock::now();
    const std::vector<LoggedEcho> echoes = ReadEchoes(dir / "echoes.csv");
    f.echoes = static_cast<int>(echoes.size());
    std::ifstream wav(o.wavPath, std::ios::binary);
    wav.seekg(44);  // the simulator's plain header
    clips::SampleBuffer buffer;
    clips::ClipWriter writer(dir / "clips");
    clips::ClipLabel label{"SIM", 800, 1000, 15, std::nullopt, 0.0};
    // Each clip's echo start and onset (none: no onset found).
    std::vector<std::pair<Instant, std::optional<Instant>>> onsets;
    std::vector<std::string> notes;  // of each clip, for the detail lines
    std::vector<std::uint8_t> block(kBlock);
    std::size_t nextBegin = 0;
    std::size_t nextEnd = 0;
    const auto handOut = [&](std::vector<clips::Clip> done) {
      for (const clips::Clip& clip : done) {
        const auto onset = clips::EstimateOnset(clip.samples, clip.firstSample, clip.echoStart,
                                                label.bandLowHz, label.bandHighHz);
        label.onset = onset ? std::optional(onset->at) : std::nullopt;
        label.onsetErrorMs = onset ? onset->errorMs : 0.0;
        onsets.emplace_back(clip.echoStart, label.onset);
        notes.emplace_back("echo " + clips::UtcMillis(clip.echoStart) + " without onset");
        if (onset) {
          char note[160];
          std::snprintf(note, sizeof note, "echo %s %.1f s, snr %.1f dB, %.1f Hz, claimed %.1f ms",
                        clips::UtcMillis(clip.echoStart).c_str(),
                        std::chrono::duration<double>(clip.echoEnd - clip.echoStart).count(),
                        onset->snrDb, onset->toneHz, onset->errorMs);
          notes.back() = note;
        } else {
          ++f.withoutOnset;
        }
        const clips::WrittenClip files = writer.Write(clip, label);
        ++f.clipsWritten;
        const auto png = static_cast<double>(fs::file_size(files.png));
        f.pictureBytes.push_back(png);
        f.clipBytes.push_back(static_cast<double>(fs::file_size(files.wav)));
        if (clip.echoEnd - clip.echoStart <= std::chrono::seconds(2)) {
          f.shortPictureBytes.push_back(png);
        }
      }
    };
    for (std::int64_t b = 0; wav.read(reinterpret_cast<char*>(block.data()), kBlock); ++b) {
      const Instant at = clips::SampleInstant(origin, b * kBlock);
      // The road tells an echo's begin and end once the second that shows it has passed.
      while (nextBegin < echoes.size() && echoes[nextBegin].start + std::chrono::seconds(1) <= at) {
        buffer.EchoBegan(echoes[nextBegin++].start);
      }
      while (nextEnd < nextBegin) {
        const LoggedEcho& e = echoes[nextEnd];
        const auto end = e.start + std::chrono::milliseconds(std::llround(e.seconds * 1000));
        if (end + std::chrono::seconds(1) > at) {
          break;
        }
        buffer.EchoEnded(e.start, end);
        ++nextEnd;
      }
      buffer.Push(block, at);
      handOut(buffer.TakeClips());
    }
    handOut(buffer.Finish());
    f.clipSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clipsFrom).count();

    // Each bright meteor against the nearest estimated onset.
    for (const TruthRow& row : truth) {
      const bool meteor =
          row.event.kind == SkyClass::kUnderdense || row.event.kind == SkyClass::kOverdense;
      if (!meteor || row.peakDb < kMinDb) {
        continue;
      }
      ++f.meteors;
      const Instant onset = clips::SampleInstant(
          origin, row.event.startSample + std::llround(row.event.headS * kSkyRateHz));
      // Its echo: the one logged from the second it began (or the second
      // before or after); a meteor within another echo has none of its own.
      double best = INFINITY;
      std::string note = "no echo of its own";
      bool logged = false;
      for (std::size_t i = 0; i < onsets.size(); ++i) {
        const double fromStart = std::chrono::duration<double>(onset - onsets[i].first).count();
        if (fromStart < -1.5 || fromStart > 1.5) {
          continue;
        }
        logged = true;
        const double ms =
            onsets[i].second
                ? std::chrono::duration<double, std::milli>(*onsets[i].second - onset).count()
                : 1000.0;  // no onset: counted as a miss by a second
        if (std::abs(ms) < std::abs(best)) {
          best = ms;
          note = notes[i];
        }
      }
      if (!logged) {
        ++f.notLogged;
      } else {
        f.errorsMs.push_back(std::abs(best));
      }
      if (::getenv("ORVAKE_BENCH_DETAIL") != nullptr && !(std::abs(best) <= 20.0)) {
        std::printf("%s %s %s %.1f dB: %.1f ms (%s)\n", row.onsetUtc.c_str(),
                    std::string(ClassName(row.event.kind)).c_str(),
                    std::string(KindName(row.event)).c_str(), row.peakDb, best, note.c_str());
      }
    }
  }
  fs::remove_all(dir);
  state.counters["onset_median_ms"] = Percentile(f.errorsMs, 0.5);
  state.counters["onset_p95_ms"] = Percentile(f.errorsMs, 0.95);
  state.counters["meteors_13dB"] = f.meteors;
  state.counters["logged"] = static_cast<double>(f.errorsMs.size());
  state.counters["clips"] = f.clipsWritten;
  gFigures = std::move(f);
}

BENCHMARK(BM_OnsetOnSky)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void PrintTable() {
  const Figures& f = gFigures;
  std::printf(
      "\n| meteors >= 13 dB | with an echo of their own | onset median | onset p95 | echoes logged "
      "| clips | "
      "without onset | picture median (echo <= 2 s) | picture max (<= 2 s) | "
      "picture max | clip median | replay | clips |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::printf(
      "| %d | %zu | %.1f ms | %.1f ms | %d | %d | %d | %.0f B | %.0f B | %.0f B | %.0f B | "
      "%.1f s | %.1f s |\n",
      f.meteors, f.errorsMs.size(), Percentile(f.errorsMs, 0.5), Percentile(f.errorsMs, 0.95),
      f.echoes, f.clipsWritten, f.withoutOnset, Percentile(f.shortPictureBytes, 0.5),
      Percentile(f.shortPictureBytes, 1.0), Percentile(f.pictureBytes, 1.0),
      Percentile(f.clipBytes, 0.5), f.replaySeconds, f.clipSeconds);
  std::printf("(%.0f h of simulated sky, noise -3 dB, seed 29)\n", NightHours());
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  const int status = orvake::bench::RunGuiBenchmarks(argc, argv);
  if (status == 0) {
    PrintTable();
  }
  return status;
}
