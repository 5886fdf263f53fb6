// Any argument list (NUL-separated) through orvake-simulate's command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "simulate/CommandLine.h"
#include "simulate/Simulation.h"

// Checks that parsing a split list either returns or throws UsageError; the bytes a, NUL, NUL, b
// arrive as three arguments, the middle one empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = orvake::fuzz::Arguments(orvake::fuzz::Text(data, size));
  try {
    (void)orvake::simulate::ParseCommandLine(args);
  } catch (const orvake::simulate::UsageError&) {
  }
  return 0;
}
