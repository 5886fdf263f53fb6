#pragma once

#include <string>
#include <string_view>

#include "report/MonthGrid.h"
#include "report/Observer.h"

namespace orvake::report {

// "<observer>_<MM><YYYY>", the start of the month's report file names.
std::string RmobBaseName(const std::string& observer, std::chrono::year_month month);
// "<observer>_<MM><YYYY>rmob.TXT"
std::string RmobFileName(const std::string& observer, std::chrono::year_month month);

// The lower-case English three-letter name of the month: "jan" … "dec".
std::string MonthAbbreviation(std::chrono::month month);

// Degrees as "DDD°MMSS H" of the absolute value, rounded to the nearest
// second: three digits of whole degrees, the degree sign as the single byte
// 0xB0, two of minutes, two of seconds, a blank and `positive` (for zero
// too) or `negative`. 51.4772 with 'N','S' gives "051°2838 N".
std::string FormatDms(double degrees, char positive, char negative);

// Signed decimal degrees with up to six decimals and no needless zeros:
// "51.4772", "-0.0015", "5".
std::string FormatDecimalDegrees(double degrees);

// The whole monthly text file: 8-bit text (Latin-1, the degree sign as
// 0xB0), every line ended by CR LF. The hour table, then the station block
// with `version` after the program's name.
std::string RmobText(const MonthGrid& grid, const Observer& observer, std::string_view version);

}  // namespace orvake::report
