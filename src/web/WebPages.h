#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/ChartFolder.h"
#include "web/StationLogs.h"
#include "web/StatusBoard.h"

namespace orvake::web {

// Saved charts named on the main page; the full list is under /charts/.
inline constexpr std::size_t kPageChartLinks = 12;
// Earlier days linked from a day of saved charts.
inline constexpr std::size_t kListedDays = 62;

// One UTC hour of the last 24.
struct HourBar {
  TimePoint start;
  std::int64_t echoes = 0;
  bool known = false;  // the station recorded in that hour
};

// Everything the main page shows, gathered at the request from the board.
struct PageData {
  StationStatus status;
  std::vector<EchoEntry> recentEchoes;  // newest first
  std::vector<HourBar> last24;          // oldest first; the last is the current hour
  std::vector<std::string> charts;      // newest first
  std::size_t chartTotal = 0;
  TimePoint now;
};

// The level's meaning, as the page states it beside the number.
inline constexpr std::string_view kLevelScale =
    "of 1600: 12.5 \u00d7 the mean deviation of the 8-bit samples from silence; the bar is full "
    "at 100";

// The texts are UTF-8 whatever the station's names hold: bytes that are not
// UTF-8 show as U+FFFD.
std::string StatusJson(const StationStatus& status);
std::string MainPage(const PageData& data);
std::string ChartListPage(const ChartDay& day);
// The pages' style sheet (/page.css) and script (/page.js): separate files,
// so the pages need no inline code under the content security policy.
std::string_view PageStyle();
std::string_view PageScript();
// The Prometheus text exposition format.
std::string MetricsText(const StationStatus& status);

// Helpers, exposed for tests.
std::string HtmlEscape(std::string_view text);
// A file name as one URL path segment.
std::string PathSegment(std::string_view name);

}  // namespace orvake::web
