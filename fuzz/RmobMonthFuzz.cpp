// What the monthly RMOB file is made of, from any bytes: Observer.ini before
// the first NUL, the hourly rows after it. The month is the one of the last
// hour read; the month file and the .dat file are written as the report
// tool and the station write them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "rmob/DatFile.h"
#include "rmob/HourlyCounts.h"
#include "rmob/MonthFiles.h"
#include "rmob/MonthGrid.h"
#include "rmob/Observer.h"
#include "rmob/RmobError.h"
#include "rmob/RmobText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvake::rmob;
  const auto [ini, rows] = orvake::fuzz::SplitAtNul(orvake::fuzz::Text(data, size));
  const auto file = orvake::fuzz::Folder() / kObserverFile;
  orvake::fuzz::WriteFile(file, ini);
  Observer observer;
  try {
    observer = ReadObserver(file);
  } catch (const RmobError&) {
    observer.observer = "FUZZ";
  }
  HourlyCounts counts;
  std::vector<std::string> problems;
  counts.ReadText(rows, "hourly.csv", problems);
  if (counts.Empty()) {
    return 0;
  }
  const std::chrono::year_month_day day{DayOf(counts.LastHour())};
  const std::chrono::year_month month{day.year(), day.month()};
  for (const double coverage : {0.0, 0.5, 1.0}) {
    const MonthGrid grid = BuildMonthGrid(counts, month, coverage);
    try {
      const std::string text = RmobText(grid, observer, "1.0.0");
      // Every line ends with CR LF; no station text can break a line.
      for (std::size_t i = 0; i < text.size(); ++i) {
        if ((text[i] == '\n') != (i > 0 && text[i - 1] == '\r' && text[i] == '\n') ||
            (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
          std::abort();
        }
      }
    } catch (const RmobError&) {
      // a station text outside Latin-1, refused with the key's name
    }
    (void)DatText(grid);
  }
  (void)RmobFileName(observer.observer, month);
  return 0;
}
