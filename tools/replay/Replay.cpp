#include "replay/Replay.h"

#include <sys/stat.h>

#include <QGuiApplication>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "care/NoiseFloor.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "chart/LevelSinks.h"
#include "clips/ClipSink.h"
#include "files/FolderTrust.h"
#include "files/OutputFile.h"
#include "files/StationFolder.h"
#include "files/StationLock.h"
#include "png/PngWriter.h"
#include "replay/BlockPipeline.h"
#include "replay/EchoLog.h"
#include "replay/HourlyLog.h"
#include "replay/RecordingReader.h"
#include "replay/ReplayError.h"
#include "replay/ReplayTime.h"
#include "settings/SettingCell.h"
#include "settings/SettingsFiles.h"
#include "settings/StationSettings.h"
#include "spectrum/EchoLevel.h"
#include "station/StationCore.h"

#include "text/Texts.h"

namespace orvake::replay {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// How long the end of a replay waits for its charts to be written.
constexpr milliseconds kFlushWait{60000};
constexpr std::int64_t kProgressEveryBlocks = 256;
// Charts encoded at once at most; more gain nothing against the road.
constexpr int kMaxChartEncoders = 4;

fs::path Absolute(const fs::path& p) {
  return p.empty() ? p : fs::absolute(p);
}

// The station folder must exist and take new files, so a replay never runs for an hour only to fail
// at its first chart.
void CheckStationFolder(const fs::path& dir, const std::string& name) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    throw ReplayError(name + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    throw ReplayError(name + ": " + std::strerror(ENOTDIR));
  if (const int error = CheckFolderTakesFiles(dir.string()); error != 0) {
    throw ReplayError(name + ": cannot write charts into this folder: " + std::strerror(error));
  }
}

// Whole seconds since 1970 that a TimePoint holds.
constexpr std::int64_t kLastSecond =
    std::chrono::floor<std::chrono::seconds>(TimePoint::max().time_since_epoch()).count();

TimePoint ModificationTime(const fs::path& file, const std::string& name) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    throw ReplayError(name + ": " + std::strerror(errno));
  if (st.st_mtim.tv_sec < -kLastSecond || st.st_mtim.tv_sec >= kLastSecond) {
    throw UsageError(name + ": its modification time is out of range; give --start");
  }
  using namespace std::chrono;
  return TimePoint(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                         nanoseconds(st.st_mtim.tv_nsec)));
}

// Whole seconds the replay's clock runs: every block of the recording and one
// to spare.
std::int64_t RunSeconds(const RecordingInfo& info) {
  RecordingInfo longest = info;
  longest.frames = std::max(info.frames, info.announcedFrames);
  return longest.ExpectedSamples() / kBlockSamples / 2 + 2;
}

TimePoint DefaultStart(const fs::path& file, const std::string& name, const RecordingInfo& info) {
  using namespace std::chrono;
  // A stream on standard input has no file to date it (`arecord … | orvake-replay -`
  // records as it is replayed): it begins now.
  if (file == "-")
    return system_clock::now();
  const auto length = duration_cast<system_clock::duration>(
      duration<long double>(static_cast<long double>(info.frames) / info.sampleRateHz));
  const TimePoint modified = ModificationTime(file, name);
  if (modified.time_since_epoch() < TimePoint::min().time_since_epoch() + length) {
    throw UsageError(name + ": its modification time is out of range; give --start");
  }
  return modified - length;
}

// The start time, and a check that every block's instant up to the end of the
// recording stays within what the clock can hold (2262-04-11 UTC).
TimePoint StartTime(const ReplayOptions& options, const fs::path& recording,
                    const std::string& name, const RecordingInfo& info) {
  TimePoint start;
  const std::string asked = options.start ? FormatDateTime(*options.start) : std::string();
  try {
    start = options.start ? ManualClock::FromLocal(*options.start)
                          : DefaultStart(recording, name, info);
  } catch (const ClockRangeError&) {
    throw UsageError("--start " + cli::Quoted(asked) + " lies beyond " +
                     FormatDateTime(UtcFields(TimePoint::max())) +
                     " UTC, the last time this program can represent");
  }
  const std::int64_t startSecond =
      std::chrono::floor<std::chrono::seconds>(start.time_since_epoch()).count();
  const std::int64_t run = RunSeconds(info);
  if (run > kLastSecond - startSecond) {
    throw UsageError((options.start ? "--start " + cli::Quoted(asked) : name + ": the default start") +
                     ": a recording of " + HoursMinutesSeconds(run) + " from there would run past " +
                     FormatDateTime(UtcFields(TimePoint::max())) +
                     " UTC, the last time this program can represent");
  }
  return start;
}

// The road waits for the chart saver rather than piling up charts in memory:
// a few charts are encoded at once, one per thread, and a few more wait for
// the disk.
SaverPace ChartPace(const ReplayOptions& options) {
  const int threads = options.threads > 0 ? options.threads : UsableCores();
  const int encoders = std::min(threads, kMaxChartEncoders);
  return SaverPace{encoders, static_cast<std::size_t>(encoders) + 2};
}

// Follows the road: charts as they are saved, and as a sink of its events,
// every second's level and every echo counted for the result.
class RoadWatcher final : public RoadObserver, public EchoSink {
 public:
  RoadWatcher(ReplayEvents& events, ReplayResult& result) : events_(events), result_(result) {}

  void OnSecond(const SecondEvent& second) override {
    result_.secondLevels.push_back(second.reading.bandLevel);
    if (second.reading.counted)
      ++result_.echoes;
  }

  // Lists a chart once its file is written. A file that the next chart
  // replaces (a start within a ten-minute minute) is listed only with its
  // final count, or at the end if it was never replaced.
  void OnSaveNotice(const SaveNotice& notice) override {
    switch (notice.kind) {
      case SaveNotice::Kind::kSaved:
        if (held_ && held_->name == notice.name)
          held_.reset();
        if (notice.rewrittenLater) {
          Finish();
          held_ = ChartWritten{notice.name, notice.meteorCount};
        } else {
          Chart(ChartWritten{notice.name, notice.meteorCount});
        }
        break;
      case SaveNotice::Kind::kFailed:
      case SaveNotice::Kind::kLost:
        ++result_.saveFailures;
        events_.OnSaveError(notice.message);
        break;
      case SaveNotice::Kind::kRecovered:
        events_.OnSaveRecovered(notice.message);
        break;
      case SaveNotice::Kind::kRenamed:
        events_.OnWarning(notice.message);
        break;
    }
  }

  // Lists a chart still held back.
  void Finish() {
    if (held_)
      Chart(*held_);
    held_.reset();
  }

  void Chart(const ChartWritten& chart) {
    result_.charts.push_back(chart);
    events_.OnChart(chart);
  }

 private:
  ReplayEvents& events_;
  ReplayResult& result_;
  std::optional<ChartWritten> held_;
};

// The detector's band for boxes holding these edges: the detector's own
// adjustment, run on copies with the boxes' ranges, then its indices. The
// replay never changes the boxes, so the band stays the same throughout.
DetectorBand BandOf(const SettingCell& f1, const SettingCell& f2, int thresholdDb) {
  SettingCell upper(f1.MinValue(), f1.MaxValue(), f1.Value());
  SettingCell lower(f2.MinValue(), f2.MaxValue(), f2.Value());
  AdjustBandEdges(upper, lower);
  DetectorBand band;
  band.first = BandIndex(lower.Value());
  band.last = BandIndex(upper.Value());
  band.thresholdDb = thresholdDb;
  return band;
}

// Everything one replay holds from its preparation to its end. Members are
// destroyed in reverse order: the road (waiting for its charts) before the
// logs, uncommitted logs (removed) before the station lock.
struct ReplayState {
  ReplayState(const ReplayOptions& o, ReplayEvents& e) : options(o), events(e) {}

  const ReplayOptions& options;
  ReplayEvents& events;
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  std::string recordingName;
  fs::path recording;
  std::unique_ptr<RecordingReader> reader;
  std::int64_t expectedBlocks = 0;
  std::optional<StationLock> lock;
  ReplayResult result;
  SettingCells settings;
  StationHeader header;
  std::unique_ptr<OutputFile> echoFile;
  std::unique_ptr<OutputFile> hourlyFile;
  EchoClasses classes{kEchoThresholdDb};
  std::unique_ptr<EchoLog> echoLog;
  HourlyLog hourly;
  TimePoint start{};
  Canvas canvas;
  NullBar bar;
  NullText text;
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<StationCore> core;
  std::unique_ptr<RoadWatcher> watcher;

  ReplayProgress Progress(std::int64_t blocksDone) const {
    return ReplayProgress{
        blocksDone, expectedBlocks,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()};
  }
};

// "gain 15, f1 1000 Hz, f2 800 Hz": the values the boxes hold before
// Create.txt is read.
std::string StoredSettingsText() {
  std::string text;
  for (const SettingSpec& spec : kSettingSpecs) {
    if (!text.empty())
      text += ", ";
    text += std::string(spec.name) + " " + std::to_string(spec.stored);
    if (!spec.unit.empty())
      text += " " + std::string(spec.unit);
  }
  return text;
}

// The station core's start-up with Create.txt and Header.txt of the station
// folder `dir`: a missing one is told and the stored defaults serve; the
// folder the charts go to must be the station's as much as `dir` is.
void LoadStation(ReplayState& r, const fs::path& dir, const std::string& dirName) {
  StationCore::StartUpSteps steps;
  steps.loadSettings = [&r, &dir, &dirName] {
    try {
      LoadSettings(r.settings.Settings(), dir);
    } catch (const SettingsFileError& e) {
      if (e.Code() != ENOENT)
        throw ReplayError(e.what());
      r.events.OnWarning((fs::path(dirName) / kSettingsFileName).string() + ": not found; using " +
                         StoredSettingsText());
    }
  };
  steps.loadHeader = [&r, &dir, &dirName] {
    try {
      r.header = LoadStationHeader(dir);
    } catch (const SettingsFileError& e) {
      if (e.Code() != ENOENT)
        throw ReplayError(e.what());
      r.events.OnWarning((fs::path(dirName) / kHeaderFileName).string() +
                         ": not found; the charts get no name prefix and no station header");
    }
    // The charts may go to a folder of their own.
    const fs::path chartFolder = (dir / r.header.FilePrefix).parent_path();
    if (chartFolder != dir) {
      if (const std::string problem = FolderTrustProblem(chartFolder.string()); !problem.empty())
        throw ReplayError(problem);
    }
    return r.header;
  };
  r.core->StartUp(steps);
  r.result.settings =
      ReplaySettings{r.settings.Gain().Value(), r.settings.UpperEdge().Value(),
                     r.settings.LowerEdge().Value(), r.header.FilePrefix};
}

// The replay hands over an hour's clips in a fraction of a second: they are
// written on as many threads as the analysis runs on, at most kClipWriters.
constexpr unsigned kClipWriters = 8;
int ClipWriters(const ReplayOptions& options) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned asked = options.threads > 0 ? static_cast<unsigned>(options.threads) : cores;
  return static_cast<int>(std::min(asked, kClipWriters));
}

// What each clip's file says of the station: the prefix, band and gain of
// the replay's settings, which never change.
clips::ClipLabel ClipLabelOf(const ReplayState& r) {
  clips::ClipLabel label;
  label.station = r.header.FilePrefix;
  label.bandLowHz = r.settings.Settings().LowerEdge().Value();
  label.bandHighHz = r.settings.Settings().UpperEdge().Value();
  label.gain = r.settings.Settings().Gain().Value();
  return label;
}

// Everything up to the first block: the recording opened, the station folder
// checked and locked, its settings read, the logs opened, the start time
// found, and the road drawn and started as the live program starts it.
void PrepareReplay(ReplayState& r) {
  const ReplayOptions& options = r.options;
  r.recordingName = !options.recordingName.empty() ? options.recordingName
                    : options.recording == "-"     ? std::string("standard input")
                                                   : options.recording.string();
  if (options.recording.empty())
    throw UsageError("the recording name is empty");
  const bool standardInput = options.recording == "-";
  r.recording = standardInput ? options.recording : Absolute(options.recording);
  const fs::path echoLogPath = Absolute(options.echoLog);
  const fs::path hourlyPath = Absolute(options.hourly);
  const StationFolder folder(options.stationDir);
  const fs::path dir = folder.Absolute();
  const std::string dirName = folder.Dir().string();

  r.reader = std::make_unique<RecordingReader>(r.recording, r.recordingName, options.cancel,
                                               options.raw ? &*options.raw : nullptr);
  r.reader->TrackEchoes(r.settings.UpperEdge().Value(), r.settings.LowerEdge().Value(),
                        [&events = r.events](const std::string& line) { events.OnNote(line); });
  const RecordingInfo& info = r.reader->Info();
  r.expectedBlocks = info.ExpectedSamples() / kBlockSamples;
  if (r.expectedBlocks == 0) {
    throw ReplayError(r.recordingName + ": no complete block of 4096 samples (" +
                      std::to_string(info.ExpectedSamples()) + " samples at 8192 samples/s)");
  }

  CheckStationFolder(dir, dirName);
  if (const std::string problem = FolderTrustProblem(dirName); !problem.empty())
    throw ReplayError(problem);
  try {
    r.lock.emplace(dir);
  } catch (const StationLockError& e) {
    throw ReplayError(e.what());
  }
  // The station core on the replay's clock, set to the start time once it is
  // known.
  r.clock = std::make_unique<ManualClock>();
  r.core = std::make_unique<StationCore>(r.canvas, r.settings.Settings(), r.bar, r.text, *r.clock,
                                         ChartPace(options));
  r.core->Road().SetChartFolder(dir);
  // Charts still unwritten when a failed replay ends are told as warnings.
  r.core->Road().SetLastWords(
      [&events = r.events](const std::string& message) { events.OnWarning(message); });
  LoadStation(r, dir, dirName);
  RemoveStaleChartTemporaries(r.header.FilePrefix, dir);

  for (const fs::path& log : {echoLogPath, hourlyPath}) {
    std::error_code ec;
    if (!log.empty() && fs::equivalent(log, r.recording, ec)) {
      throw ReplayError(log.string() + ": is the recording itself; it is not overwritten");
    }
  }
  if (!echoLogPath.empty())
    r.echoFile = std::make_unique<OutputFile>(echoLogPath.string());
  if (!hourlyPath.empty())
    r.hourlyFile = std::make_unique<OutputFile>(hourlyPath.string());
  if (r.echoFile)
    r.echoLog = std::make_unique<EchoLog>(*r.echoFile, r.classes);
  r.hourly.SetClasses(&r.classes);

  r.start = StartTime(options, r.recording, r.recordingName, info);

  r.events.OnSettings(r.result.settings);

  r.watcher = std::make_unique<RoadWatcher>(r.events, r.result);
  StationCore& core = *r.core;
  core.SetObserver(r.watcher.get());
  // The replay's outputs, in the order they hear each event. A new output is
  // a sink in a file of its own and one line here.
  core.AddSink(*r.watcher);
  if (r.hourlyFile)
    core.AddSink(r.hourly);
  // The classes hear a block after the hour it may end was settled, and
  // before the echo log takes their verdicts.
  core.AddSink(r.classes);
  if (r.echoLog)
    core.AddSink(*r.echoLog);
  if (!options.clips.empty())
    core.AddSink(std::make_unique<clips::ClipSink>(
        Absolute(options.clips), [label = ClipLabelOf(r)] { return label; },
        [&events = r.events](const std::string& line) { events.OnWarning(line); }, true,
        ClipWriters(options)));

  // The Start action at the start time.
  r.clock->Set(r.start);
  core.StartChart();
  if (r.hourlyFile)
    r.hourly.Touch(r.start);
}

// Every block of the recording through the analysis and the road, each at
// its instant on the replay's clock.
void RunBlocks(ReplayState& r) {
  const ReplayOptions& options = r.options;
  BlockPipeline::Config config;
  config.analysisThreads = options.threads;
  config.gain = r.settings.Gain().Value();
  config.exact = options.exact;
  config.band = BandOf(r.settings.UpperEdge(), r.settings.LowerEdge(),
                       r.settings.Settings().EchoThresholdDb());
  config.band.echoLog = r.echoLog != nullptr;
  config.boundScale = options.boundScale;
  BlockPipeline pipeline(config);
  // Whole blocks until the clock's last representable second.
  const std::int64_t lastBlock =
      (kLastSecond - std::chrono::floor<std::chrono::seconds>(r.start.time_since_epoch()).count()) *
      2;
  std::int64_t k = 0;
  r.result.blocks = pipeline.Run(*r.reader, [&](std::span<const std::uint8_t> samples,
                                                const BlockSpectrum& spectrum) {
    try {
      if (options.cancel != nullptr && options.cancel->load())
        throw Interrupted();
      ++k;
      if (k >= lastBlock)
        throw ReplayError(r.recordingName +
                          ": the recording runs past the last time this program "
                          "can represent");
      const TimePoint instant = r.start + k * kBlockDuration;
      r.clock->Set(instant);
      // The clock stands at the block's end, its hand-over; its first
      // sample came half a second before.
      r.core->OnBlock(samples, instant - kBlockDuration, spectrum);
      if (k % kProgressEveryBlocks == 0)
        r.events.OnProgress(r.Progress(k));
    } catch (...) {
      r.reader->Abort();  // a reader waiting on a pipe lets the pipeline end
      throw;
    }
  });
  r.result.exactBlocks = pipeline.ExactBlocks();
  if (r.result.blocks == 0) {
    throw ReplayError(r.recordingName + ": no complete block of 4096 samples");
  }
}

// The end: the partial chart saved, every chart waited for, the logs
// written.
ReplayResult FinishReplay(ReplayState& r) {
  if (r.options.cancel != nullptr && r.options.cancel->load())
    throw Interrupted();
  if (r.options.partial)
    r.core->Road().SaveChartNow();
  r.core->Road().FlushSaves(kFlushWait);
  r.watcher->Finish();
  r.result.shortfall = r.reader->Shortfall();
  std::vector<double> levels = r.result.secondLevels;
  r.result.noiseFloorDb = MedianLevel(levels);

  r.core->Finish(r.clock->Now());
  // The last hour's quality before the last echoes' classes: the hour
  // decides every echo begun in it.
  if (r.hourlyFile)
    r.hourly.WriteTo(*r.hourlyFile);
  r.classes.Finish();
  if (const auto& held = r.classes.Classifier().LastHolder();
      held && r.classes.InterferenceSeconds() >= ReplayResult::kHeldBandSeconds) {
    r.result.bandHolder = BandHolder{held->kind == EchoClass::kAircraft, held->hz};
  }
  if (r.echoLog)
    r.echoLog->Finish();
  // A log that cannot be written is told; the other one and the total still
  // come.
  for (OutputFile* file : {r.echoFile.get(), r.hourlyFile.get()}) {
    if (file == nullptr)
      continue;
    try {
      file->Commit();
    } catch (const FileError& e) {
      ++r.result.saveFailures;
      r.events.OnSaveError(e.what());
    }
  }
  r.events.OnProgress(r.Progress(r.result.blocks));
  return r.result;
}

}  // namespace

ReplayResult RunReplay(const ReplayOptions& options, ReplayEvents& events) {
  if (QGuiApplication::instance() == nullptr) {
    throw std::logic_error("RunReplay needs a QGuiApplication for the chart's text");
  }
  ReplayState state(options, events);
  PrepareReplay(state);
  RunBlocks(state);
  return FinishReplay(state);
}

std::string SettingsLine(const ReplaySettings& s) {
  return "settings: gain=" + std::to_string(s.gain) + " f1=" + std::to_string(s.f1) +
         " f2=" + std::to_string(s.f2) + " prefix=\"" + s.prefix + "\"";
}

std::string ChartLine(const ChartWritten& chart) {
  return chart.name + "  " + std::to_string(chart.echoes) + " echoes";
}

std::string NoiseFloorLine(const ReplayResult& result) {
  if (!result.noiseFloorDb) {
    return "noise floor: unknown (less than a second of sound)";
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "noise floor: %.1f dB", *result.noiseFloorDb);
  return std::string(buf) == "noise floor: -0.0 dB" ? "noise floor: 0.0 dB" : buf;
}

std::string NoiseWarningLine(const ReplayResult& result) {
  if (!result.noiseFloorDb ||
      !NeedsNoiseWarning(result.noiseFloorDb, kEchoThresholdDb, result.bandHolder)) {
    return {};
  }
  return NoiseWarning(*result.noiseFloorDb, kEchoThresholdDb, result.settings.gain,
                      result.bandHolder);
}

std::string TotalLine(const ReplayResult& result) {
  return "total: " + std::to_string(result.echoes) + " echoes in " +
         HoursMinutesSeconds(result.SoundSeconds()) + " of sound, " +
         std::to_string(result.charts.size()) + " charts";
}

std::string ExactLine(const ReplayResult& result) {
  return "exact transform: " + std::to_string(result.exactBlocks) + " of " +
         std::to_string(result.blocks) + " blocks";
}

}  // namespace orvake::replay
