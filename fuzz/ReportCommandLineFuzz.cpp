// Any argument list (NUL-separated) through the report tool's command line:
// its months, days and coverage fractions included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "report/CommandLine.h"
#include "report/ReportError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = orvake::fuzz::Arguments(orvake::fuzz::Text(data, size));
  try {
    const auto line = orvake::report::ParseCommandLine(args);
    if (!(line.minCoverage >= 0.0 && line.minCoverage <= 1.0)) {
      std::abort();
    }
  } catch (const orvake::report::UsageError&) {
  }
  return 0;
}
