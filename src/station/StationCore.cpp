/*
 * Passes each block to the sinks and then to the road, whose callbacks return here because the
 * core is the road's observer. Detector readings go on to the sinks before the outer observer;
 * charts and save notices reach that observer alone.
 */
#include "station/StationCore.h"

#include <utility>

namespace orvake {

StationCore::StationCore(Canvas& canvas, const StationSettings& settings, LevelBar& bar,
                         LevelText& text, const Clock& clock, SaverPace savePace)
    : road_(canvas, settings, bar, text, clock, savePace) {
  road_.SetObserver(this);
}

StationCore::~StationCore() {
  // Members are destroyed after this body, so the road must first forget this observer.
  road_.SetObserver(nullptr);
}

void StationCore::AddSink(std::unique_ptr<EchoSink> sink) {
  // Registered before the move empties `sink`; the object itself stays put, so the reference
  // remains good.
  echoes_.Add(*sink);
  ownSinks_.push_back(std::move(sink));
}

void StationCore::StartUp(const StartUpSteps& steps) {
  steps.loadSettings();
  road_.DrawScales();
  StationHeader header = steps.loadHeader();
  road_.SetFilePrefix(std::move(header.FilePrefix));
  road_.DrawHeader(header.HeaderLines);
  road_.ResetState();
}

void StationCore::OnBlock(std::span<const std::uint8_t> samples, TimePoint firstSample) {
  OnBlock(samples, firstSample, road_.Analyse(samples));
}

void StationCore::OnBlock(std::span<const std::uint8_t> samples, TimePoint firstSample,
                          const BlockSpectrum& spectrum) {
  // Set before the road runs, since OnDetector passes this end time on with its reading.
  instant_ = firstSample + kBlockDuration;
  echoes_.Block(BlockEvent{0, samples, firstSample, &spectrum});
  road_.HandleSpectrum(spectrum);
}

void StationCore::OnDetector(const DetectorReading& reading) {
  echoes_.Second(reading, instant_);
  if (observer_ != nullptr) {
    observer_->OnDetector(reading);
  }
}

void StationCore::OnChartSaved(const std::string& name, std::int32_t meteorCount) {
  if (observer_ != nullptr) {
    observer_->OnChartSaved(name, meteorCount);
  }
}

void StationCore::OnSaveNotice(const SaveNotice& notice) {
  if (observer_ != nullptr) {
    observer_->OnSaveNotice(notice);
  }
}

}  // namespace orvake
