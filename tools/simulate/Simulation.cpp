/*
 * Renders a simulated sky into a WAV recording and lists its events in a CSV truth table.
 * RunSimulation leads the way: PlanSky turns the options into a start instant and sky settings,
 * one Sky object renders the samples chunk by chunk, and TruthTable asks that same object for its
 * events, so that sound and table agree. Sample numbers count from the start of the recording and
 * become UTC text only for the table. Both outputs are fully written before either is committed.
 */
#include "simulate/Simulation.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "files/OutputFile.h"
#include "simulate/Truth.h"
#include "text/Texts.h"

namespace orvake::simulate {

namespace {

// Appends the low `bytes` bytes of `value`, lowest first, as WAV wants them: 8192 (0x2000) in 4
// bytes gives 00 20 00 00.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

std::string WavHeader(std::uint32_t samples) {
  std::string h = "RIFF";
  // The RIFF length leaves out its own first 8 bytes, so the 44-byte header counts as 36. A sample
  // is one byte, so `samples` is also the data length; the sum must stay below 2^32.
  PutLe(h, 36 + samples, 4);
  h += "WAVEfmt ";
  PutLe(h, 16, 4);          // the format chunk's length
  PutLe(h, 1, 2);           // PCM
  PutLe(h, 1, 2);           // mono
  PutLe(h, kSkyRateHz, 4);  // samples per second
  PutLe(h, kSkyRateHz, 4);  // bytes per second
  PutLe(h, 1, 2);           // bytes per sample
  PutLe(h, 8, 2);           // bits per sample
  h += "data";
  PutLe(h, samples, 4);
  return h;
}

// "YYYY-MM-DD HH:MM:SS.mmm" `millis` ms after `startEpoch`.
std::string MillisText(std::time_t startEpoch, std::int64_t millis) {
  // Expects `millis` of 0 or more, since a negative remainder would spoil the text. 1500 gives one
  // second on and ".500".
  const std::time_t seconds = startEpoch + static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis % 1000));
  return text;
}

// The instant of `sample`, its milliseconds cut (start and end) or rounded
// (onset).
std::string UtcText(std::time_t startEpoch, std::int64_t sample) {
  return MillisText(startEpoch, sample * 1000 / kSkyRateHz);
}
std::string UtcTextRounded(std::time_t startEpoch, std::int64_t sample) {
  // Adding half the divisor rounds to the nearest: at 8192 samples/s, sample 5 (0.61 ms) becomes 1
  // ms here but 0 in UtcText.
  return MillisText(startEpoch, (sample * 1000 + kSkyRateHz / 2) / kSkyRateHz);
}

}  // namespace

namespace {

// The local time `text` names, read with `format` (the fields year, month,
// day, hour, minute and, if `withSeconds`, second); unset for a text of
// another form, or a time that is no time of the local clock.
struct LocalTime {
  std::time_t epoch = 0;
  std::tm fields{};
};

// Throws UsageError, with `option` in the message, for any text it cannot accept.
LocalTime ReadLocalTime(const std::string& option, const std::string& text, bool withSeconds) {
  std::tm local{};
  // Catches text after the last field: "2026-12-14 00:00:00x" fills 7 items instead of 6 and is
  // refused, just as a text with too few fields is.
  char tail = 0;
  const int wanted = withSeconds ? 6 : 5;
  const int read =
      withSeconds
          ? std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &local.tm_year, &local.tm_mon,
                        &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec, &tail)
          : std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &local.tm_year, &local.tm_mon,
                        &local.tm_mday, &local.tm_hour, &local.tm_min, &tail);
  if (read != wanted) {
    throw UsageError(option + " '" + text + "' is not a local time of the form \"" +
                     (withSeconds ? "YYYY-MM-DD HH:MM:SS" : "YYYY-MM-DD HH:MM") + "\"");
  }
  // Copied before the fields are shifted to what mktime expects, because mktime rewrites them and
  // the check below needs the values as typed.
  const std::tm asked = local;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  // Lets mktime decide whether summer time applies on that date.
  local.tm_isdst = -1;
  const std::time_t epoch = std::mktime(&local);
  // mktime also takes the 31st of November or 25:00 and moves them on: a
  // time that comes back changed was no time of the clock.
  if (epoch == static_cast<std::time_t>(-1) || local.tm_year + 1900 != asked.tm_year ||
      local.tm_mon + 1 != asked.tm_mon || local.tm_mday != asked.tm_mday ||
      local.tm_hour != asked.tm_hour || local.tm_min != asked.tm_min ||
      local.tm_sec != asked.tm_sec) {
    throw UsageError(option + " '" + text + "' is no time of the local clock");
  }
  return {epoch, local};
}

}  // namespace

SkyPlan PlanSky(const SimulationOptions& options) {
  const LocalTime start = ReadLocalTime("--start", options.start, true);
  const std::time_t epoch = start.epoch;
  const std::tm& local = start.fields;
  SkyPlan plan;
  plan.startEpoch = epoch;
  plan.sky.seed = options.seed;
  plan.sky.noiseDb = options.noiseDb;
  plan.sky.showerPerHour = options.showerPerHour;
  plan.sky.showerRadiantMoves = true;
  plan.sky.showerWidthHours = options.showerWidthHours;
  if (options.showerPeak) {
    const LocalTime peak = ReadLocalTime("--shower-peak", *options.showerPeak, false);
    // Seconds from the first sample, negative for a peak before the recording. A start at 00:00:00
    // and a peak at 07:00 the same day give 25200 if the clock does not change between them.
    plan.sky.showerPeakS = std::difftime(peak.epoch, epoch);
  }
  plan.sky.carrierHz = options.carrierHz;
  plan.sky.startLocalHour = local.tm_hour + local.tm_min / 60.0 + local.tm_sec / 3600.0;
  // Rounded to a whole sample; one hour at 8192 samples/s is 29491200.
  plan.sky.lengthSamples = std::llround(options.hours * 3600.0 * kSkyRateHz);
  return plan;
}

std::vector<TruthRow> TruthTable(Sky& sky, std::time_t startEpoch) {
  std::vector<TruthRow> rows;
  for (const SkyEvent& e : sky.EventsStartingIn(0, sky.Options().lengthSamples)) {
    const TruthLevel level = MeasureEvent(e);
    const std::int64_t onset = e.startSample + std::llround(e.headS * kSkyRateHz);
    // The values follow the order of TruthRow's fields; three neighbouring ones are strings, so a
    // swap would still compile. The end is not cut to the recording, so an event may end after the
    // last sample.
    rows.push_back({e, UtcText(startEpoch, e.startSample), UtcText(startEpoch, e.EndSample()),
                    UtcTextRounded(startEpoch, onset), level.peakHz, level.peakDb});
  }
  return rows;
}

std::string TruthCsv(const std::vector<TruthRow>& rows) {
  std::string csv = "start_utc,end_utc,class,peak_hz,peak_db,kind,onset_utc\n";
  for (const TruthRow& row : rows) {
    // Fields are joined without quotes, so none may hold a comma, and their order must match the
    // heading.
    csv += row.startUtc + "," + row.endUtc + "," + std::string(ClassName(row.event.kind)) + "," +
           std::to_string(row.peakHz) + "," + OneDecimal(row.peakDb) + "," +
           std::string(KindName(row.event)) + "," + row.onsetUtc + "\n";
  }
  return csv;
}

std::vector<TruthRow> RunSimulation(const SimulationOptions& options) {
  // Repeats the check for callers that bypass ParseCommandLine; written as a negation, it also
  // refuses NaN. At 144 hours there are 4246732800 samples, which still fit the header's 32-bit
  // lengths.
  if (!(options.hours > 0.0 && options.hours <= kMaxHours)) {
    throw UsageError("--hours must be more than 0 and at most 144");
  }
  const SkyPlan plan = PlanSky(options);
  Sky sky(plan.sky);
  const std::int64_t total = plan.sky.lengthSamples;

  OutputFile wav(options.wavPath);
  OutputFile truth(options.truthPath);
  wav.Write(WavHeader(static_cast<std::uint32_t>(total)));
  // Holds 64 seconds, so memory use does not grow with the recording. One hour takes 56 full
  // chunks and a last one of 16 seconds.
  std::vector<std::uint8_t> chunk(kSkyRateHz * 64);
  for (std::int64_t first = 0; first < total; first += static_cast<std::int64_t>(chunk.size())) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(total - first, chunk.size()));
    sky.Render(first, std::span(chunk).first(n));
    wav.Write(std::string_view(reinterpret_cast<const char*>(chunk.data()), n));
  }
  std::vector<TruthRow> rows = TruthTable(sky, plan.startEpoch);
  truth.Write(TruthCsv(rows));
  // Commits come last, so an exception while rendering or writing leaves both files uncommitted.
  wav.Commit();
  truth.Commit();
  return rows;
}

}  // namespace orvake::simulate
