/*
 * Looks after the station's charts, clips, disk, clock and noise, and sends what it finds as lines
 * of text to the report callback. Begin creates the chart list, so until it has run Tick does no
 * retention pass and saved charts are not counted. In both calls the clock is checked first,
 * because removal by age depends on its state, and the disk last, so that it sees the room that
 * retention has freed. Fill hands out the stored results, with the disk figure from the last
 * reading rather than a new one.
 */
#include "app/StationCare.h"

#include <cstdio>
#include <utility>

namespace orvake {

namespace {

// Adds a bare "s", so the last word must have a regular plural: 0 gives "0 charts", 1 gives "1
// chart".
std::string Plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// "2028-12-16 12:00"
std::string LocalText(const ClockFields& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return buf;
}

}  // namespace

// The initialisers of freeSpace_ and clock_ read options_, not the parameter, which has been moved
// from by then. This relies on options_ being declared before them in the class.
StationCare::StationCare(const StationFolder& folder, CareOptions options, Report report,
                         double echoThresholdDb)
    : folder_(folder.Dir()),
      options_(std::move(options)),
      report_(std::move(report)),
      thresholdDb_(echoThresholdDb),
      freeSpace_(FreeSpaceWatch::kLowBytes, FreeSpaceWatch::kLowPercent,
                 options_.minFreeBytes.value_or(0)),
      clock_(options_.clockSource),
      noise_(echoThresholdDb) {
  // The fallback reader holds its own copy of the path, so it does not depend on this object's
  // address.
  if (!options_.space) {
    options_.space = [dir = folder_] { return ReadDiskSpace(dir); };
  }
  // CareOptions already has a default here; this catches a caller who passed an empty function,
  // which would throw when called.
  if (!options_.wallClock) {
    options_.wallClock = [] { return std::chrono::system_clock::now(); };
  }
  if (!options_.clipsDir.empty()) {
    // An absolute clipsDir replaces folder_ in this join; a relative one is appended to it.
    clips_.emplace(folder_ / options_.clipsDir);
  }
}

void StationCare::Begin(const std::string& prefix, const ClockFields& localNow, Steady now) {
  charts_.emplace(folder_, prefix);
  // Both timers start from here because Retain below makes the first pass at once; the next one is
  // due an hour later.
  lastRetention_ = now;
  lastClipScan_ = now;
  // The clock first: whether removal by age may trust it.
  CheckClock(now);
  Retain(localNow);
  CheckDisk();
}

void StationCare::Tick(const ClockFields& localNow, Steady now) {
  CheckClock(now);
  if (charts_ && now - lastRetention_ >= kRetentionInterval) {
    lastRetention_ = now;
    // Retain reads the clips afresh as well, so the shorter clip scan is skipped on this tick.
    Retain(localNow);
  } else if (clips_ && now - lastClipScan_ >= kClipScanInterval) {
    lastClipScan_ = now;
    clips_->Rescan();
  }
  CheckDisk();
}

// Reports a reason only when it differs from the current one. Three hourly passes with an
// unsynchronised clock give one line; after a pass that ends in kNone, the same reason is said
// again.
void StationCare::Hold(AgeHold hold, const std::string& line) {
  if (hold != AgeHold::kNone && hold != ageHold_) {
    report_(line);
  }
  ageHold_ = hold;
}

void StationCare::Retain(const ClockFields& localNow) {
  // Read afresh each time, so charts removed or added by hand are counted.
  charts_->Rescan();
  if (clips_) {
    clips_->Rescan();
  }
  // The rescans come before this return because Fill needs the counts even when removal by age is
  // off.
  if (!options_.keepChartsDays) {
    return;
  }
  const int days = *options_.keepChartsDays;
  if (clock_.Jump()) {
    // CheckClock has normally set kJumped already, so Hold sees no change and the empty line is
    // not reported.
    Hold(AgeHold::kJumped, {});  // said when it was seen
    return;
  }
  if (clock_.Unsynchronised()) {
    Hold(AgeHold::kUnsynchronised,
         "charts are not removed by age (--keep-charts) while the clock is not synchronised");
    return;
  }
  const ChartRetention::AgeRemoval r = charts_->RemoveOlderThan(days, localNow);
  if (r.removed > 0) {
    report_("removed " + Plural(r.removed, "chart") + " older than " + std::to_string(days) +
            " days");
  }
  if (r.refused > 0) {
    Hold(AgeHold::kEveryChart, "not removing the charts older than " + std::to_string(days) +
                                   " days: that would be every chart from before this run (" +
                                   Plural(r.refused, "chart") + ", the clock reads " +
                                   LocalText(localNow) +
                                   "); remove them by hand if they are to go");
    // Returning here spares the clips too, since their age would be judged by the same doubtful
    // clock.
    return;
  }
  // The clips by the same clock, which has just been found fit.
  if (clips_) {
    if (const std::size_t n = clips_->RemoveOlderThan(days, options_.wallClock()); n > 0) {
      report_("removed " + Plural(n, "clip") + " older than " + std::to_string(days) + " days");
    }
  }
  // Reached only when no hold applies; clearing the reason lets a later hold be announced.
  Hold(AgeHold::kNone, {});
}

void StationCare::CheckDisk() {
  space_ = options_.space();
  // Without a reading nothing is removed, and targetMissed_ keeps its value for the next check.
  if (!space_) {
    return;
  }
  if (options_.minFreeBytes) {
    const std::uint64_t target = *options_.minFreeBytes;
    std::size_t removed = 0;
    // The oldest clips go first: a chart is the record of ten minutes, a
    // clip that of one echo.
    if (clips_ && space_->freeBytes < target) {
      if (const std::size_t n = clips_->FreeUntil(target, options_.space); n > 0) {
        report_("removed the " + Plural(n, "oldest clip") + " to keep " + FormatBytes(target) +
                " free");
        // Read again so that the charts are judged by the room left after the clips went. With a
        // target of 1000 bytes and 900 free, a new reading of exactly 1000 leaves the charts
        // alone.
        space_ = options_.space();
        if (!space_) {
          return;
        }
      }
    }
    if (charts_ && space_->freeBytes < target) {
      removed = charts_->FreeUntil(target, options_.space);
      space_ = options_.space();
      if (!space_) {
        return;
      }
    }
    if (space_->freeBytes >= target) {
      // Once the target is met, the next shortfall is reported again.
      targetMissed_ = false;
      if (removed > 0) {
        report_("removed the " + std::to_string(removed) + " oldest chart" +
                (removed == 1 ? "" : "s") + " to keep " + FormatBytes(target) + " free");
      }
    } else if (!targetMissed_) {
      // Said once until the room is back; the charts saved meanwhile still
      // go, as asked.
      targetMissed_ = true;
      report_("cannot keep " + FormatBytes(target) +
              " free on the station folder's disk: " + FormatBytes(space_->freeBytes) + " free" +
              (removed > 0 ? " after removing the " + Plural(removed, "oldest chart") : "") +
              ", and no chart is left to remove; new charts are removed as they are saved "
              "until there is room");
    }
  }
  // Runs with or without --min-free, and after any removals, so it judges the room as they left
  // it.
  if (const auto line = freeSpace_.Check(*space_)) {
    report_(*line);
  }
}

void StationCare::CheckClock(Steady now) {
  if (const auto line = clock_.Poll()) {
    report_(*line);
  }
  if (const auto jump = clock_.See(options_.wallClock(), now)) {
    // A jump matters only to removal by age, so without --keep-charts it is not reported.
    if (options_.keepChartsDays) {
      Hold(AgeHold::kJumped, "the clock was set " + DurationText(*jump) +
                                 (jump->count() > 0 ? " ahead" : " back") +
                                 " since start: charts are not removed by age (--keep-charts) "
                                 "until the station is started again");
    }
  }
}

void StationCare::OnSecond(double levelDb) {
  noise_.Add(levelDb);
}

void StationCare::OnChartEnded(int gain, Steady now, const std::optional<BandHolder>& holder) {
  const bool low = noise_.LowThroughout(kWholeChartSeconds);
  // A warning needs a known noise floor and at least one cause: a low result over a whole chart,
  // or a holder of the band.
  if (!noise_.Floor() || (!low && !holder)) {
    return;
  }
  if (lastNoiseWarning_ && now - *lastNoiseWarning_ < kNoiseWarningInterval) {
    return;
  }
  // Set only when a warning goes out, so suppressed ones do not extend the wait. After a warning
  // at minute 0, charts ending at minutes 10 to 50 are passed over and one at minute 60 can warn
  // again.
  lastNoiseWarning_ = now;
  // The holder is left out when the whole chart was low and the floor itself reaches the
  // threshold; otherwise it is passed on.
  report_(NoiseWarning(*noise_.Floor(), thresholdDb_, gain,
                       low && *noise_.Floor() >= thresholdDb_ ? std::nullopt : holder));
}

void StationCare::OnChartSaved(const std::string& savedName) {
  // A chart saved before Begin is not lost to the count, as Begin's first pass rescans the folder.
  if (charts_) {
    charts_->Add(savedName);
  }
}

void StationCare::Fill(web::StationStatus& status) const {
  // Left unset when the disk could not be read, so that an unknown figure is not shown as a full
  // disk.
  status.diskFreeBytes = space_ ? std::optional<std::uint64_t>(space_->freeBytes) : std::nullopt;
  status.diskLow = freeSpace_.Low();
  status.charts = charts_ ? static_cast<std::int64_t>(charts_->Count()) : 0;
  status.chartsBytes = charts_ ? charts_->Bytes() : 0;
  status.clips = clips_ ? static_cast<std::int64_t>(clips_->Count()) : 0;
  status.clipsBytes = clips_ ? clips_->Bytes() : 0;
  const auto& clock = clock_.Last();
  status.clockSynchronised = clock ? std::optional<bool>(clock->synchronised) : std::nullopt;
  // The 0.0 is only a filler when there is no clock reading; clockSynchronised is unset in that
  // case.
  status.clockMaxErrorMs = clock ? clock->maxErrorMs : 0.0;
  status.noiseFloorDb = noise_.Floor();
  status.echoThresholdDb = thresholdDb_;
}

}  // namespace orvake
