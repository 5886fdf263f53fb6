// What the monthly RMOB file is made of, from any bytes: Observer.ini before
// the first NUL, the hourly rows after it. The month is the one of the last
// hour read; the file is written as the report tool writes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "report/HourlyCounts.h"
#include "report/Report.h"
#include "rmob/DatFile.h"
#include "rmob/MonthGrid.h"
#include "rmob/Observer.h"
#include "rmob/RmobError.h"
#include "rmob/RmobText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvake::report;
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
    (void)RmobText(grid, observer, "1.0.0");
    (void)DatText(grid);
  }
  (void)RmobFileName(observer.observer, month);
  return 0;
}
