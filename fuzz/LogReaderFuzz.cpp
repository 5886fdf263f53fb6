// Any bytes as an echo log and as an hourly log, through the logs' reader
// with every combination of its options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "formats/LogReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks the options, the rest is the file.
  orvake::LogReadOptions options;
  options.fromFileStart = (data[0] & 1) != 0;
  options.readUnendedLine = (data[0] & 2) != 0;
  options.firstLine = 1 + (data[0] >> 2);
  const std::string_view text = orvake::fuzz::Text(data + 1, size - 1);
  std::vector<std::string> problems;
  for (const auto& row : orvake::ReadHourlyLog(text, "hourly.csv", problems, options)) {
    if (!orvake::InLogYears(row.hourStartUtc) || row.echoes < 0 ||
        row.echoes > orvake::kMostEchoesPerHour || !(row.seconds >= 0 && row.seconds <= 3600)) {
      std::abort();  // a row the reader should have refused
    }
  }
  for (const auto& row : orvake::ReadEchoLog(text, "echoes.csv", problems, options)) {
    if (!orvake::InLogYears(row.startUtc)) {
      std::abort();
    }
  }
  return 0;
}
