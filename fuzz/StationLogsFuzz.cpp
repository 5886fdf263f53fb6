// Any bytes as this month's echo and hourly logs (split at the first NUL),
// read by the web page for today's hours and the last hour's echoes.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "formats/LogReader.h"
#include "web/StationLogs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvake::web::StationLogs;
  const auto [echoes, hourly] = orvake::fuzz::SplitAtNul(orvake::fuzz::Text(data, size));
  const orvake::web::TimePoint now(std::chrono::seconds(*orvake::ParseLogTime("2026-12-16 13:30:00")));
  const auto& folder = orvake::fuzz::Folder();
  orvake::fuzz::WriteFile(folder / StationLogs::EchoLogName(now), echoes);
  orvake::fuzz::WriteFile(folder / StationLogs::HourlyLogName(now), hourly);
  const StationLogs logs(folder);
  (void)logs.Today(now);
  (void)logs.RecentEchoes(now, std::chrono::hours(24 * 40));
  (void)orvake::ParseLogTime(echoes);
  return 0;
}
