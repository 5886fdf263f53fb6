// Any request path (as the client sends it, %-encoded) through the decision
// of what the web server answers with. A name handed on to be opened must
// stay inside the station's folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "web/ChartFolder.h"
#include "web/RequestPath.h"
#include "web/WebServer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvake::web;
  const std::string_view url = orvake::fuzz::Text(data, size);
  const RequestTarget target = ResolvePath(url, WebLimits::kPathBytes);
  if ((target.resource == Resource::kTooLong) != (url.size() > WebLimits::kPathBytes)) {
    std::abort();
  }
  const bool named = target.resource == Resource::kSavedChart || target.resource == Resource::kLog;
  if (!named && !target.name.empty()) {
    std::abort();  // only a chart or a log carries a name
  }
  if (target.resource == Resource::kLog &&
      (!IsLogName(target.name) ||
       target.name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)) {
    std::abort();  // a log name that could leave the folder
  }
  if (target.resource == Resource::kSavedChart) {
    const ChartFolder charts("station", "STN");
    const std::string_view name = target.name;
    if (charts.IsChartName(name) &&
        (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos ||
         name.find("..") != std::string_view::npos || !name.ends_with(".png"))) {
      std::abort();  // a chart name that could leave the folder
    }
  }
  return 0;
}
