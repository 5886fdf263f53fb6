// Any argument list (NUL-separated) through the replay's command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "replay/CommandLine.h"
#include "replay/ReplayError.h"

// Parses the split input and drops the result: UsageError is the one exception caught. Empty input
// still gives a list of one empty argument.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = orvake::fuzz::Arguments(orvake::fuzz::Text(data, size));
  try {
    (void)orvake::replay::ParseCommandLine(args);
  } catch (const orvake::replay::UsageError&) {
  }
  return 0;
}
