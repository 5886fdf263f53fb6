#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvake::web {

// What a request's path asks for, decided from the path alone.
enum class Resource {
  kPage,         // /
  kStatus,       // /status.json
  kMetrics,      // /metrics
  kStyle,        // /page.css
  kScript,       // /page.js
  kChart,        // /chart.png
  kColorgramme,  // /colorgramme.png
  kChartList,    // /charts/ or /charts
  kSavedChart,   // /charts/NAME; NAME still to be checked by ChartFolder
  kLog,          // /logs/echoes-YYYY-MM.csv or /logs/hourly-YYYY-MM.csv
  kTooLong,      // longer than `maxBytes` as sent
  kNotFound,
};

struct RequestTarget {
  Resource resource = Resource::kNotFound;
  std::string name;  // the file asked for: kSavedChart and kLog only
};

// "echoes-2026-12.csv" or "hourly-2026-12.csv", nothing else.
bool IsLogName(std::string_view name);

// The resource `url` (the path as the client sent it, still %-encoded) names.
// Every %XX is decoded once and the names are checked on the decoded bytes,
// so a decoded NUL or slash can neither cut nor split a name.
RequestTarget ResolvePath(std::string_view url, std::size_t maxBytes);

}  // namespace orvake::web
