/*
 * Checks how a URL path is turned into a resource and, for saved charts and logs, a file name.
 * Each case passes the raw path with a length limit of 1024 and compares both results.
 */
#include "web/RequestPath.h"

#include <gtest/gtest.h>

#include <string>

namespace orvake::web {
namespace {

// The path is decoded once and names are judged on the decoded bytes: an
// encoded slash, dot or NUL cannot smuggle a name past the checks.
TEST(RequestPath, DecidesFromTheDecodedPath) {
  struct Case {
    const char* url;
    Resource resource;
    const char* name;
  };
  // Log names are vetted here, so month 13 is not found, while a chart name is handed on as
  // decoded, even "../x.png": whoever opens it must check it first. Since %2f is decoded before
  // the path is split, "/logs%2fhourly-2026-12.csv" still reaches the log.
  for (const Case& c : {
           Case{"/", Resource::kPage, ""},
           Case{"/%73tatus.json", Resource::kStatus, ""},
           Case{"/charts", Resource::kChartList, ""},
           Case{"/charts/", Resource::kChartList, ""},
           Case{"/charts/STN2612161320.png", Resource::kSavedChart, "STN2612161320.png"},
           Case{"/charts/%2e%2e%2fx.png", Resource::kSavedChart, "../x.png"},
           Case{"/logs/hourly-2026-12.csv", Resource::kLog, "hourly-2026-12.csv"},
           Case{"/logs/echoes-2026-1%32.csv", Resource::kLog, "echoes-2026-12.csv"},
           Case{"/logs/echoes-2026-13.csv", Resource::kNotFound, ""},
           Case{"/logs/echoes-2026-12.csv%00", Resource::kNotFound, ""},
           Case{"/logs/..%2fhourly-2026-12.csv", Resource::kNotFound, ""},
           Case{"/logs%2fhourly-2026-12.csv", Resource::kLog, "hourly-2026-12.csv"},
           Case{"//", Resource::kNotFound, ""},
           Case{"/%", Resource::kNotFound, ""},
       }) {
    const RequestTarget t = ResolvePath(c.url, 1024);
    EXPECT_EQ(t.resource, c.resource) << c.url;
    EXPECT_EQ(t.name, c.name) << c.url;
  }
}

// The limit is inclusive: 1024 slashes are examined and match nothing, one more is too long.
TEST(RequestPath, ALongPathIsRefusedBeforeItIsDecoded) {
  EXPECT_EQ(ResolvePath(std::string(1024, '/'), 1024).resource, Resource::kNotFound);
  EXPECT_EQ(ResolvePath(std::string(1025, '/'), 1024).resource, Resource::kTooLong);
}

}  // namespace
}  // namespace orvake::web
