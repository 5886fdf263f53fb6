// Any argument list (NUL-separated) through the station's command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "app/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = orvake::fuzz::Arguments(orvake::fuzz::Text(data, size));
  const std::vector<std::string_view> views(args.begin(), args.end());
  const auto result = orvake::ParseStationCommandLine(views);
  if (!result.options && result.error.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}
