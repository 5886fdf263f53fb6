/*
 * Maps the path of a request to one resource of a closed set, without touching the disk. The
 * length is checked first, then the path is decoded and compared with the fixed paths, and last
 * with the two folders that carry a file name. Log names are checked here in full, while a chart
 * name is passed on unchecked.
 */
#include "web/RequestPath.h"

#include <QByteArray>

namespace orvake::web {

bool IsLogName(std::string_view name) {
  std::string_view rest;
  if (name.starts_with("echoes-")) {
    rest = name.substr(7);
  } else if (name.starts_with("hourly-")) {
    rest = name.substr(7);
  } else {
    return false;
  }
  // "2026-12.csv" has 4 + 1 + 2 + 4 = 11 characters. Testing the size first makes the fixed
  // positions below valid to read.
  if (rest.size() != 11 || rest[4] != '-' || rest.substr(7) != ".csv") {
    return false;
  }
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u}) {
    if (rest[i] < '0' || rest[i] > '9') {
      return false;
    }
  }
  const int month = (rest[5] - '0') * 10 + (rest[6] - '0');
  return month >= 1 && month <= 12;
}

RequestTarget ResolvePath(std::string_view url, std::size_t maxBytes) {
  if (url.size() > maxBytes) {
    return {Resource::kTooLong, {}};
  }
  const QByteArray decoded =
      QByteArray::fromPercentEncoding(QByteArray(url.data(), static_cast<qsizetype>(url.size())));
  // Built from pointer and length, so a decoded NUL stays in the string and makes the comparisons
  // fail instead of ending the path early.
  const std::string path(decoded.constData(), static_cast<std::size_t>(decoded.size()));

  struct Fixed {
    std::string_view path;
    Resource resource;
  };
  static constexpr Fixed kFixed[] = {
      {"/", Resource::kPage},
      {"/status.json", Resource::kStatus},
      {"/metrics", Resource::kMetrics},
      {"/page.css", Resource::kStyle},
      {"/page.js", Resource::kScript},
      {"/chart.png", Resource::kChart},
      {"/colorgramme.png", Resource::kColorgramme},
      {"/charts/", Resource::kChartList},
      {"/charts", Resource::kChartList},
  };
  for (const Fixed& f : kFixed) {
    if (path == f.path) {
      return {f.resource, {}};
    }
  }
  // "/charts/" itself matched above, so the name cut off here has at least one character.
  constexpr std::string_view kCharts = "/charts/";
  if (path.starts_with(kCharts)) {
    return {Resource::kSavedChart, path.substr(kCharts.size())};
  }
  constexpr std::string_view kLogs = "/logs/";
  if (path.starts_with(kLogs) && IsLogName(std::string_view(path).substr(kLogs.size()))) {
    return {Resource::kLog, path.substr(kLogs.size())};
  }
  return {Resource::kNotFound, {}};
}

}  // namespace orvake::web
