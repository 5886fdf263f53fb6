#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/ChartFolder.h"
#include "web/StationLogs.h"
#include "web/StatusBoard.h"

namespace orvake::web {

// Saved charts named on the main page; the full list is under /charts/.
inline constexpr std::size_t kPageChartLinks = 12;
// Saved charts listed under /charts/ (a year of ten-minute charts is 52 560).
inline constexpr std::size_t kListedCharts = 2000;

// Everything the main page shows, gathered at the request.
struct PageData {
  StationStatus status;
  std::vector<EchoRow> recentEchoes;  // newest first
  DayHours hours;
  std::vector<ChartEntry> charts;  // newest first
  std::size_t chartTotal = 0;
};

// The texts are UTF-8 whatever the station's names hold: bytes that are not
// UTF-8 show as U+FFFD.
std::string StatusJson(const StationStatus& status);
std::string MainPage(const PageData& data);
std::string ChartListPage(const std::vector<ChartEntry>& charts, std::size_t total);

// Helpers, exposed for tests.
std::string HtmlEscape(std::string_view text);
std::string JsonString(std::string_view text);
// A file name as one URL path segment.
std::string PathSegment(std::string_view name);

}  // namespace orvake::web
