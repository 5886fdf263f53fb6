/*
 * Keeps watch over the station's disk, clock and noise, and sends what it finds as text lines
 * through one report callback. Begin creates the chart retention and runs the first pass; until
 * then ticks look only at the disk and clock, and saved charts are not counted. Per-second levels
 * gather in the noise floor, which is judged when a chart ends. Fill copies the latest results
 * into the web status without taking new readings.
 */
#include "app/StationCare.h"

#include <utility>

namespace orvake {

StationCare::StationCare(const StationFolder& folder, CareOptions options, Report report,
                         double echoThresholdDb)
    : folder_(folder.Dir()),
      options_(std::move(options)),
      report_(std::move(report)),
      thresholdDb_(echoThresholdDb),
      clock_(options_.clockSource),
      noise_(echoThresholdDb) {
  // The reader holds its own copy of the folder path, so it does not depend on this object's
  // address.
  if (!options_.space) {
    options_.space = [dir = folder_] { return ReadDiskSpace(dir); };
  }
}

void StationCare::Begin(const std::string& prefix, const ClockFields& localNow, Steady now) {
  charts_.emplace(folder_, prefix);
  lastRetention_ = now;
  Retain(localNow);
  CheckDisk();
  CheckClock();
}

void StationCare::Tick(const ClockFields& localNow, Steady now) {
  // The interval runs from the last pass: after Begin at 12:20, the first tick at or after 13:20
  // runs the next one.
  if (charts_ && now - lastRetention_ >= kRetentionInterval) {
    lastRetention_ = now;
    Retain(localNow);
  }
  CheckDisk();
  CheckClock();
}

void StationCare::Retain(const ClockFields& localNow) {
  // Read afresh each time, so charts removed or added by hand are counted.
  charts_->Rescan();
  if (options_.keepChartsDays) {
    const std::size_t removed = charts_->RemoveOlderThan(*options_.keepChartsDays, localNow);
    if (removed > 0) {
      report_("removed " + std::to_string(removed) + " chart" + (removed == 1 ? "" : "s") +
              " older than " + std::to_string(*options_.keepChartsDays) + " days");
    }
  }
}

void StationCare::CheckDisk() {
  space_ = options_.space();
  if (!space_) {
    return;
  }
  // Free space exactly at the minimum removes nothing.
  if (options_.minFreeBytes && charts_ && space_->freeBytes < *options_.minFreeBytes) {
    const std::size_t removed = charts_->FreeUntil(*options_.minFreeBytes, options_.space);
    if (removed > 0) {
      report_("removed the " + std::to_string(removed) + " oldest chart" +
              (removed == 1 ? "" : "s") + " to keep " + FormatBytes(*options_.minFreeBytes) +
              " free");
    }
    // Read again after the removal, so the low-space check below and Fill see the room as it is
    // now.
    space_ = options_.space();
    if (!space_) {
      return;
    }
  }
  if (const auto line = freeSpace_.Check(*space_)) {
    report_(*line);
  }
}

void StationCare::CheckClock() {
  if (const auto line = clock_.Poll()) {
    report_(*line);
  }
}

void StationCare::OnSecond(double levelDb) {
  noise_.Add(levelDb);
}

void StationCare::OnChartEnded(int gain, Steady now) {
  if (!noise_.LowThroughout(kWholeChartSeconds)) {
    return;
  }
  // The first warning goes out at once; a chart ending 50 minutes later stays silent, one ending
  // 60 minutes later may warn again.
  if (lastNoiseWarning_ && now - *lastNoiseWarning_ < kNoiseWarningInterval) {
    return;
  }
  lastNoiseWarning_ = now;
  report_(NoiseWarning(*noise_.Floor(), thresholdDb_, gain));
}

void StationCare::OnChartSaved(const std::string& savedName) {
  if (charts_) {
    charts_->Add(savedName);
  }
}

void StationCare::Fill(web::StationStatus& status) const {
  status.diskFreeBytes = space_ ? std::optional<std::uint64_t>(space_->freeBytes) : std::nullopt;
  status.diskLow = freeSpace_.Low();
  status.charts = charts_ ? static_cast<std::int64_t>(charts_->Count()) : 0;
  status.chartsBytes = charts_ ? charts_->Bytes() : 0;
  const auto& clock = clock_.Last();
  status.clockSynchronised = clock ? std::optional<bool>(clock->synchronised) : std::nullopt;
  status.clockMaxErrorMs = clock ? clock->maxErrorMs : 0.0;
  status.noiseFloorDb = noise_.Floor();
  status.echoThresholdDb = thresholdDb_;
}

}  // namespace orvake
