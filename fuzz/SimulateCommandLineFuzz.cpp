// Any argument list (NUL-separated) through orvake-simulate's command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simulate/CommandLine.h"
#include "simulate/Simulation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  try {
    (void)orvake::simulate::ParseCommandLine(args);
  } catch (const orvake::simulate::UsageError&) {
  }
  return 0;
}
