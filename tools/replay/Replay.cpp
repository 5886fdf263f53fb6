#include "replay/Replay.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "settings/SettingCell.h"
#include "settings/SettingsFiles.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "chart/EchoLevel.h"
#include "chart/LevelSinks.h"
#include "files/SafeFile.h"
#include "replay/BlockPipeline.h"
#include "replay/EchoLog.h"
#include "replay/HourlyLog.h"
#include "replay/RecordingReader.h"
#include "replay/ReplayError.h"
#include "replay/ReplayTime.h"
#include "snapshot/PngWriter.h"

namespace orvake::replay {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kBlockDuration{500};
constexpr std::int64_t kProgressEveryBlocks = 256;

// The window's spin boxes: range and stored value.
constexpr int kGainMin = 1, kGainMax = 100, kGainStored = 15;
constexpr int kEdgeMin = 565, kEdgeMax = 1200, kF1Stored = 1000, kF2Stored = 800;

class NullBar final : public LevelBar {
 public:
  void SetPosition(int) override {}
};

class NullText final : public LevelText {
 public:
  void SetText(const std::string&) override {}
};

// Makes `dir` the current folder and restores the previous one on the way
// out, as the road writes its charts by bare name.
class ScopedCurrentDir {
 public:
  ScopedCurrentDir(const fs::path& dir, const std::string& name) {
    previous_ = fs::current_path();
    if (::chdir(dir.c_str()) != 0)
      throw ReplayError(name + ": " + std::strerror(errno));
  }
  ~ScopedCurrentDir() {
    if (::chdir(previous_.c_str()) != 0) {
      // Nothing sensible to do: the replay is over either way.
    }
  }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  fs::path previous_;
};

fs::path Absolute(const fs::path& p) {
  return p.empty() ? p : fs::absolute(p);
}

// The station folder must exist and take new files: probe it with a file
// that is removed at once, so a replay never runs for an hour only to fail
// at its first chart.
void CheckStationFolder(const fs::path& dir, const std::string& name) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    throw ReplayError(name + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    throw ReplayError(name + ": " + std::strerror(ENOTDIR));
  std::string probe = (dir / ".orvake-replay-probe-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    throw ReplayError(name + ": cannot write charts into this folder: " + std::strerror(errno));
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

TimePoint ModificationTime(const fs::path& file, const std::string& name) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    throw ReplayError(name + ": " + std::strerror(errno));
  using namespace std::chrono;
  return TimePoint(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                         nanoseconds(st.st_mtim.tv_nsec)));
}

TimePoint DefaultStart(const fs::path& file, const std::string& name, const RecordingInfo& info) {
  using namespace std::chrono;
  const auto length = duration_cast<system_clock::duration>(
      duration<long double>(static_cast<long double>(info.frames) / info.sampleRateHz));
  return ModificationTime(file, name) - length;
}

// Follows the road: charts as they are saved, echoes as the detector counts
// them, and every reading for the logs.
class RoadWatcher final : public RoadObserver {
 public:
  RoadWatcher(ReplayEvents& events, ReplayResult& result, EchoLog* echoLog, HourlyLog* hourly)
      : events_(events), result_(result), echoLog_(echoLog), hourly_(hourly) {}

  void SetInstant(TimePoint t) { instant_ = t; }

  void OnDetector(const DetectorReading& reading) override {
    if (reading.counted) {
      ++result_.echoes;
      if (hourly_ != nullptr)
        hourly_->AddEcho(instant_);
    }
    if (echoLog_ != nullptr)
      echoLog_->OnReading(reading, instant_);
  }

  void OnSnapshotSaved(const std::string& name, std::int32_t meteorCount) override {
    Chart(ChartWritten{name, meteorCount});
  }

  void Chart(const ChartWritten& chart) {
    result_.charts.push_back(chart);
    events_.OnChart(chart);
  }

 private:
  ReplayEvents& events_;
  ReplayResult& result_;
  EchoLog* echoLog_;
  HourlyLog* hourly_;
  TimePoint instant_{};
};

// The detector's band for boxes holding these edges: the detector's own
// adjustment, run on copies with the boxes' ranges, then its indices. The
// replay never changes the boxes, so the band stays the same throughout.
DetectorBand BandOf(const SettingCell& f1, const SettingCell& f2) {
  SettingCell upper(f1.MinValue(), f1.MaxValue(), f1.Value());
  SettingCell lower(f2.MinValue(), f2.MaxValue(), f2.Value());
  AdjustBandEdges(upper, lower);
  return DetectorBand{BandIndex(lower.Value()), BandIndex(upper.Value())};
}

}  // namespace

ReplayResult RunReplay(const ReplayOptions& options, ReplayEvents& events) {
  if (QGuiApplication::instance() == nullptr) {
    throw std::logic_error("RunReplay needs a QGuiApplication for the chart's text");
  }
  const auto began = std::chrono::steady_clock::now();
  const std::string recordingName =
      options.recordingName.empty() ? options.recording.string() : options.recordingName;
  const fs::path recording = Absolute(options.recording);
  const fs::path echoLogPath = Absolute(options.echoLog);
  const fs::path hourlyPath = Absolute(options.hourly);
  const fs::path dir =
      options.stationDir.empty() ? fs::current_path() : fs::absolute(options.stationDir);
  const std::string dirName = options.stationDir.empty() ? "." : options.stationDir.string();

  RecordingReader reader(recording, recordingName);
  const RecordingInfo& info = reader.Info();
  const std::int64_t expectedBlocks = info.ExpectedSamples() / kBlockSamples;
  if (expectedBlocks == 0) {
    throw ReplayError(recordingName + ": no complete block of 4096 samples (" +
                      std::to_string(info.ExpectedSamples()) + " samples at 8192 samples/s)");
  }

  CheckStationFolder(dir, dirName);

  ReplayResult result;
  SettingCell gain(kGainMin, kGainMax, kGainStored);
  SettingCell f1(kEdgeMin, kEdgeMax, kF1Stored);
  SettingCell f2(kEdgeMin, kEdgeMax, kF2Stored);
  try {
    LoadSettings(gain, f1, f2, dir);
  } catch (const EInOutError& e) {
    if (e.Code() != ENOENT)
      throw ReplayError(e.what());
    events.OnWarning((fs::path(dirName) / kSettingsFileName).string() +
                     ": not found; using gain 15, f1 1000 Hz, f2 800 Hz");
  }
  StationHeader header;
  try {
    header = LoadStationHeader(dir);
  } catch (const EInOutError& e) {
    if (e.Code() != ENOENT)
      throw ReplayError(e.what());
    events.OnWarning((fs::path(dirName) / kHeaderFileName).string() +
                     ": not found; the charts get no name prefix and no station header");
  }
  result.settings = StationSettings{gain.Value(), f1.Value(), f2.Value(), header.FilePrefix};

  for (const fs::path& log : {echoLogPath, hourlyPath}) {
    std::error_code ec;
    if (!log.empty() && fs::equivalent(log, recording, ec)) {
      throw ReplayError(log.string() + ": is the recording itself; it is not overwritten");
    }
  }
  std::unique_ptr<StreamingFile> echoFile;
  std::unique_ptr<StreamingFile> hourlyFile;
  if (!echoLogPath.empty())
    echoFile = std::make_unique<StreamingFile>(echoLogPath.string());
  if (!hourlyPath.empty())
    hourlyFile = std::make_unique<StreamingFile>(hourlyPath.string());
  std::unique_ptr<EchoLog> echoLog;
  if (echoFile)
    echoLog = std::make_unique<EchoLog>(*echoFile);
  HourlyLog hourly;

  const TimePoint start = options.start ? ManualClock::FromLocal(*options.start)
                                        : DefaultStart(recording, recordingName, info);

  ScopedCurrentDir inStation(dir, dirName);
  events.OnSettings(result.settings);

  Canvas canvas;
  NullBar bar;
  NullText text;
  ManualClock clock(start);
  BlockRoad road(canvas, gain, f1, f2, bar, text, clock);
  RoadWatcher watcher(events, result, echoLog.get(), hourlyFile ? &hourly : nullptr);
  road.SetObserver(&watcher);

  // The live start-up order, then the Start action, all at the start time.
  road.DrawScales();
  road.DrawHeader(header.HeaderLines);
  road.SetFilePrefix(header.FilePrefix);
  road.ResetState();
  road.StartChart();
  if (hourlyFile)
    hourly.Touch(start);

  std::string lastFailure;
  auto reportFailure = [&](const std::string& message) {
    ++result.saveFailures;
    if (message != lastFailure) {
      events.OnSaveError(message + " (recording time " + FormatDateTime(LocalFields(clock.Now())) +
                         ")");
    }
    lastFailure = message;
  };

  BlockPipeline::Config config;
  config.analysisThreads = options.threads;
  config.gain = gain.Value();
  config.exact = options.exact;
  config.band = BandOf(f1, f2);
  config.band.echoLog = echoLog != nullptr;
  config.boundScale = options.boundScale;
  BlockPipeline pipeline(config);
  std::int64_t k = 0;
  result.blocks = pipeline.Run(reader, [&](const BlockSpectrum& spectrum) {
    if (options.cancel != nullptr && options.cancel->load())
      throw Interrupted();
    ++k;
    const TimePoint instant = start + k * kBlockDuration;
    clock.Set(instant);
    watcher.SetInstant(instant);
    if (hourlyFile)
      hourly.AddBlock(instant);
    try {
      road.HandleSpectrum(spectrum);
      lastFailure.clear();
    } catch (const std::exception& e) {
      reportFailure(e.what());
    }
    if (k % kProgressEveryBlocks == 0) {
      events.OnProgress(ReplayProgress{
          k, expectedBlocks,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()});
    }
  });
  result.exactBlocks = pipeline.ExactBlocks();
  if (result.blocks == 0) {
    throw ReplayError(recordingName + ": no complete block of 4096 samples");
  }

  if (options.cancel != nullptr && options.cancel->load())
    throw Interrupted();
  if (options.partial) {
    try {
      SaveSnapshot(road.SnapshotName, canvas.View(), clock);
      watcher.Chart(ChartWritten{road.SnapshotName, road.MeteorCount});
    } catch (const std::exception& e) {
      lastFailure.clear();
      reportFailure(e.what());
    }
  }

  if (echoLog)
    echoLog->Finish();
  if (hourlyFile)
    hourly.WriteTo(*hourlyFile);
  if (echoFile)
    echoFile->Commit();
  if (hourlyFile)
    hourlyFile->Commit();
  events.OnProgress(ReplayProgress{
      result.blocks, expectedBlocks,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()});
  return result;
}

std::string SettingsLine(const StationSettings& s) {
  return "settings: gain=" + std::to_string(s.gain) + " f1=" + std::to_string(s.f1) +
         " f2=" + std::to_string(s.f2) + " prefix=\"" + s.prefix + "\"";
}

std::string ChartLine(const ChartWritten& chart) {
  return chart.name + "  " + std::to_string(chart.echoes) + " echoes";
}

std::string TotalLine(const ReplayResult& result) {
  return "total: " + std::to_string(result.echoes) + " echoes in " +
         FormatDuration(result.SoundSeconds()) + " of sound, " +
         std::to_string(result.charts.size()) + " charts";
}

std::string ExactLine(const ReplayResult& result) {
  return "exact transform: " + std::to_string(result.exactBlocks) + " of " +
         std::to_string(result.blocks) + " blocks";
}

}  // namespace orvake::replay
