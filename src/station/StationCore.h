#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "chart/BlockRoad.h"
#include "echo/EchoFanOut.h"
#include "echo/EchoSink.h"
#include "settings/SettingsFiles.h"

namespace orvake {

// The station core that the live station and the replay share: the block
// road, the start-up order, and the fan-out of the road's events to the
// station's sinks (echo/EchoSink.h). Each block is told to the sinks before
// the road draws it; each detector second, and the echoes it ends and
// begins, as the road judges it. Charts and save notices go to the observer
// alone, after the sinks have heard the second.
class StationCore final : private RoadObserver {
 public:
  // As BlockRoad's (`savePace`: how the chart saver keeps up).
  StationCore(Canvas& canvas, const StationSettings& settings, LevelBar& bar, LevelText& text,
              const Clock& clock, SaverPace savePace = {});
  ~StationCore() override;
  StationCore(const StationCore&) = delete;
  StationCore& operator=(const StationCore&) = delete;

  // What each program does at the two steps of the start-up that read the
  // station folder; what a missing or faulty file means is theirs to say
  // (they throw to end the start-up there).
  struct StartUpSteps {
    // Create.txt into the settings' boxes.
    std::function<void()> loadSettings;
    // Header.txt, with the folder its prefix names checked.
    std::function<StationHeader()> loadHeader;
  };
  // The start-up order of every station: the settings, the chart's scales,
  // the header, its prefix and its lines on the chart, the observation state
  // reset. Start (StartChart) comes after whatever the program does next.
  void StartUp(const StartUpSteps& steps);
  // The Start action's chart part (see BlockRoad::StartChart).
  void StartChart() { road_.StartChart(); }

  // Registers an output of the station's events; it must outlive the core.
  // Sinks hear each event in the order they were added.
  void AddSink(EchoSink& sink) { echoes_.Add(sink); }
  // The same for a sink the core keeps (one nobody else talks to, such as a
  // writer of per-echo files): a new output is then one line.
  void AddSink(std::unique_ptr<EchoSink> sink);
  // Who hears the readings (after the sinks), the charts and the save
  // notices; none by default.
  void SetObserver(RoadObserver* observer) { observer_ = observer; }

  // One block of at least kBlockSamples samples whose first sample came at
  // `firstSample`: analysed, told to the sinks, drawn. A failed save ends the
  // block's handling as BlockRoad::OnBlock does.
  void OnBlock(std::span<const std::uint8_t> samples, TimePoint firstSample);
  // The same for a block analysed elsewhere (the replay's pipeline).
  void OnBlock(std::span<const std::uint8_t> samples, TimePoint firstSample,
               const BlockSpectrum& spectrum);
  // The end of the observation at `instant`: an echo still running is told
  // as ended.
  void Finish(TimePoint instant) { echoes_.Finish(instant); }

  BlockRoad& Road() { return road_; }
  const BlockRoad& Road() const { return road_; }
  // The echo running, if any, as far as it has gone.
  const std::optional<Echo>& RunningEcho() const { return echoes_.Running(); }

 private:
  void OnDetector(const DetectorReading& reading) override;
  void OnChartSaved(const std::string& name, std::int32_t meteorCount) override;
  void OnSaveNotice(const SaveNotice& notice) override;

  std::vector<std::unique_ptr<EchoSink>> ownSinks_;
  BlockRoad road_;
  EchoFanOut echoes_;
  RoadObserver* observer_ = nullptr;
  TimePoint instant_{};  // the end of the block on the road
};

}  // namespace orvake
