// Any station prefix (before the first NUL) and requested file name (after
// it) through the check of the charts the web page may serve.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "web/ChartFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [prefix, name] = orvake::fuzz::SplitAtNul(orvake::fuzz::Text(data, size));
  const orvake::web::ChartFolder charts("station", prefix);
  if (charts.IsChartName(name) && (name.find('/') != std::string_view::npos || name == "." ||
                                   name == ".." || !name.ends_with(".png"))) {
    std::abort();  // a name that could leave the folder or is not a chart
  }
  return 0;
}
